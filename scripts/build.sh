#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR overrides it; DV_GENERATOR names another CMake
# generator, CMAKE_ARGS adds settings). Usage: scripts/build.sh [target...] (default: every target)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
WERROR=OFF
[ "${CI:-}" = "true" ] && WERROR=ON
# With ccache, checkouts side by side share compiled objects: paths below the checkouts' parent
# folder are taken as relative ones, so the same source hits in every checkout.
LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$PWD")}
  # Debug information would otherwise tie each object to its checkout's build folder.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The build the tests run is a test build: DV_TEST_SETTINGS lets them point downloads and drives at
# local fixtures through DV_TEST_* variables. A build for users leaves it off.
cmake -S . -B "$BUILD_DIR" -G "${DV_GENERATOR:-Ninja}" -DDV_WERROR="$WERROR" -DDV_TEST_SETTINGS=ON "${LAUNCHER[@]}" ${CMAKE_ARGS:-} >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${targets[@]}"
