#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one for N seconds
# (default 60) from its seed corpus in fuzz/corpus/. New inputs gather in build-fuzz/corpus/;
# a crash leaves its input in build-fuzz/ and fails the script.
#   scripts/fuzz.sh [seconds each] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
EACH=${1:-60}
shift || true
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$PWD")} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDV_FUZZ=ON \
  -DDV_BUILD_TESTS=OFF "${LAUNCHER[@]}" >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_targets --parallel "$(nproc)"

targets=("$@")
((${#targets[@]})) || targets=(fuzz_frame_decoder fuzz_http_request fuzz_transcript_line fuzz_emptied_values fuzz_compressed_transcript fuzz_leveldb_log fuzz_manifest fuzz_floating_config
  fuzz_observer_config fuzz_navigation_config fuzz_harness_map fuzz_harness_mode fuzz_uf2_image fuzz_ipc_message)
status=0
for t in "${targets[@]}"; do
  corpus="$BUILD_DIR/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t, ${EACH} s"
  (cd "$BUILD_DIR" && "fuzz/$t" -max_total_time="$EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "corpus/$t" "../fuzz/corpus/$t" 2>&1 | grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY|Test unit written|==[0-9]+==" ) ||
    true
  # libFuzzer writes crash-*, leak-*, timeout-* or oom-* beside itself when a run fails.
  shopt -s nullglob
  found=("$BUILD_DIR"/crash-* "$BUILD_DIR"/leak-* "$BUILD_DIR"/timeout-* "$BUILD_DIR"/oom-*)
  shopt -u nullglob
  if ((${#found[@]})); then
    echo "fuzz: $t failed; the input is in $BUILD_DIR"
    status=1
    break
  fi
done
exit $status
