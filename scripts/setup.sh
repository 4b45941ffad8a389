#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Safe to run again: it installs only
# what is missing. With --bench also the benchmarks' peers, which the product never needs.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev libxext-dev
  libboost1.81-dev nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libbrotli-dev
  libsqlite3-dev libarchive-dev libsdbus-c++-dev libzstd-dev libsimdjson-dev
  libprotobuf-dev protobuf-compiler
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  nodejs npm xdg-utils
  xvfb xauth xdotool x11-utils dbus-x11 imagemagick chromium socat procps dosfstools desktop-file-utils
  appstream dpkg-dev libxml2-utils lintian
  fonts-noto-cjk fonts-noto-color-emoji
)
# nginx serves the file /live is measured against; wrk loads both.
if [ "${1:-}" = "--bench" ]; then DEBIAN_PACKAGES+=(nginx wrk); fi

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  # nodejs/npm may come from outside Debian's archive; a working binary is enough.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # Several checkouts may set up at once: one apt run at a time, waiting for dpkg's lock if it is held.
  exec 8>/tmp/dorvalink-setup-apt.lock
  flock 8
  $SUDO apt-get -o DPkg::Lock::Timeout=1800 update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=1800 install -y -q --no-install-recommends "${missing[@]}"
  exec 8>&-
fi

# npm packages, exactly as the lock file pins them; skipped when node_modules was installed from this
# very lock file (its hash is kept beside the packages).
lock_hash=$(sha256sum web/package-lock.json | cut -d' ' -f1)
if [ ! -d web/node_modules ] || [ "$(cat web/node_modules/.dv-lock-hash 2>/dev/null)" != "$lock_hash" ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  echo "$lock_hash" > web/node_modules/.dv-lock-hash
fi
