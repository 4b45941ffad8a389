#!/usr/bin/env bash
# Sets up, builds and runs every test: native (CTest), pages (Vitest) and browser/desktop flows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export DV_TEST_OUTPUT=${DV_TEST_OUTPUT:-$PWD/$BUILD_DIR/test-output}
mkdir -p "$DV_TEST_OUTPUT"

status=0
echo "== native tests"
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure --parallel "$(nproc)") || status=1
echo "== page tests"
(cd web && npx tsc --noEmit && npx vitest run) || status=1
if ls web/e2e/*.test.mjs >/dev/null 2>&1; then
  echo "== browser flows"
  # Each flow drives a browser or the program with its web processes, plus a simulated keyboard: with one
  # flow per core, a busy machine starves their page-to-native round trips past the pages' own 5 s limits.
  flows=$(($(nproc) / 2))
  ((flows >= 1)) || flows=1
  (cd web && DV_BUILD_DIR="$PWD/../$BUILD_DIR" xvfb-run -a -s "-screen 0 1600x1000x24" \
    node --test --test-concurrency="$flows" e2e/) || status=1
fi
echo "== source format"
scripts/format.sh --check || status=1
echo "== fuzz targets, a short run each"
scripts/fuzz.sh 10 || status=1
exit $status
