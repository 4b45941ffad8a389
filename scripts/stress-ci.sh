#!/usr/bin/env bash
# Runs the whole test suite (scripts/test.sh) several times the way CI may find a machine: with every
# core kept busy by stress-ng ("loaded"), and confined to two cores ("two-cores"). Prints each run's
# duration and every failing test; exits non-zero when any run failed.
# Usage: scripts/stress-ci.sh [runs per mode, default 1] [modes..., default: loaded two-cores]
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1}
shift || true
modes=("$@")
((${#modes[@]})) || modes=(loaded two-cores)

scripts/setup.sh
if ! command -v stress-ng >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=1800 install -y -q --no-install-recommends stress-ng
fi
scripts/build.sh >/dev/null

BUILD_DIR=${BUILD_DIR:-build}
out=$PWD/$BUILD_DIR/stress
mkdir -p "$out"
failed=0
for mode in "${modes[@]}"; do
  for ((i = 1; i <= runs; i++)); do
    log=$out/$mode-$i.log
    load=""
    case "$mode" in
      loaded)
        stress-ng --cpu "$(nproc)" --cpu-method matrixprod --quiet &
        load=$!
        run=(scripts/test.sh)
        ;;
      two-cores) run=(taskset -c 0,1 scripts/test.sh) ;;
      *) echo "stress-ci: unknown mode $mode (loaded, two-cores)" >&2; exit 2 ;;
    esac
    start=$(date +%s)
    DV_TEST_OUTPUT=$out/$mode-$i-output "${run[@]}" >"$log" 2>&1
    status=$?
    [ -n "$load" ] && kill "$load" 2>/dev/null && wait "$load" 2>/dev/null
    took=$(($(date +%s) - start))
    if [ $status -eq 0 ]; then
      echo "stress-ci: $mode run $i passed in ${took} s"
    else
      failed=1
      echo "stress-ci: $mode run $i FAILED in ${took} s (log: $log)"
      # CTest, Vitest and node:test each name their failures in their own way.
      grep -E '^\s*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted)\)|^ +(FAIL|×) |^not ok |^ +not ok ' "$log" | sed 's/^/  /' | head -40
    fi
  done
done
exit $failed
