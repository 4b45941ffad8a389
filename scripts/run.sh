#!/usr/bin/env bash
# Sets up, builds and starts Dorvalink Studio. Without a display it starts under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Only what it starts: the program (with the monitor it carries), no tests.
scripts/build.sh dorvalink-studio
BIN=${BUILD_DIR:-build}/src/dorvalink-studio
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting under Xvfb (use a VNC viewer or screenshots to see it)"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$BIN" "$@"
fi
exec "$BIN" "$@"
