#!/usr/bin/env bash
# Builds the program as users get it (Release with Debian's hardening flags, the Unix Makefiles
# generator, no tests or test settings) into build-release/ and the Debian package from it:
# build-release/dorvalink-studio_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export BUILD_DIR=${BUILD_DIR:-build-release}
DV_GENERATOR="Unix Makefiles" \
  CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release -DDV_BUILD_TESTS=OFF -DDV_TEST_SETTINGS=OFF -DDV_DEBIAN_HARDENING=ON ${CMAKE_ARGS:-}" scripts/build.sh
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
ls "$BUILD_DIR"/dorvalink-studio_*.deb
