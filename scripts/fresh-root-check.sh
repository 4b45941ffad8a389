#!/usr/bin/env bash
# The package on a fresh machine, for a maintainer (not part of CI: it needs root and the Debian
# archive). In a Debian 12 minbase root made by debootstrap it installs the package with apt, as a
# user would (Recommends included), then as a new user: --version, a start of the program under Xvfb
# (its main window opens), and the monitor the package was built with, installed where the program
# puts it and started by its launcher (its service answers on a free loopback port). Then it removes
# and purges the package and checks what is left: no program, no udev rule, an autostart entry that
# no login runs any more, and the user's data folder, which stays theirs.
#   sudo scripts/fresh-root-check.sh [<file.deb> [<mirror>]]
# (default: build-release/dorvalink-studio_*.deb, http://deb.debian.org/debian). Needs debootstrap.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls build-release/dorvalink-studio_*.deb 2>/dev/null | head -n 1)}
mirror=${2:-http://deb.debian.org/debian}
[ -f "$deb" ] || { echo "fresh-root-check: no package (build it with scripts/package.sh)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "fresh-root-check: run it as root" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "fresh-root-check: install debootstrap first" >&2; exit 2; }
monitor="$(dirname "$deb")/src/monitor_bundle_in/dorvalink-monitor"
[ -f "$monitor" ] || { echo "fresh-root-check: no monitor beside the package at $monitor" >&2; exit 2; }

root=$(mktemp -d /var/tmp/dv-fresh-root.XXXXXX)
chmod 755 "$root"  # the root of the new system: every user walks through it
cleanup() {
  for m in dev/pts dev sys proc; do umount "$root/$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
step() { echo "== $*"; }
fail() { echo "fresh-root-check: FAILED: $*" >&2; exit 1; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
as_user() {
  in_root runuser -u tester -- env -i PATH=/usr/bin:/bin HOME=/home/tester USER=tester LANG=C.UTF-8 \
    XDG_RUNTIME_DIR=/tmp/run-tester DV_MONITOR_PORT="$port" bash -c "$1"
}

step "debootstrap Debian 12 (minbase) from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -n 20 "$root.debootstrap.log" >&2; fail "debootstrap"; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"

step "apt install $(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get update -q >/dev/null
in_root apt-get install -y -q "/tmp/$(basename "$deb")" xvfb xauth xdotool >"$root/tmp/apt.log" 2>&1 ||
  { tail -n 30 "$root/tmp/apt.log" >&2; fail "apt install"; }
[ -x "$root/usr/bin/dorvalink-studio" ] || fail "no /usr/bin/dorvalink-studio"
[ -f "$root/usr/lib/udev/rules.d/70-dorvalink-keyboard.rules" ] || fail "no udev rule"

step "a new user: --version, the main window under Xvfb"
in_root useradd -m tester
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
in_root install -d -o tester -g tester -m 700 /tmp/run-tester
as_user 'dorvalink-studio --version' || fail "--version"
as_user 'xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '"'"'
  dorvalink-studio 2>/tmp/run-tester/stderr.txt & pid=$!
  timeout 120 xdotool search --sync --all --onlyvisible --pid $pid --name "^Dorvalink Studio$" >/dev/null; found=$?
  kill $pid; wait $pid; exit $found'"'" ||
  { cat "$root/tmp/run-tester/stderr.txt" >&2 || true; fail "the main window did not open"; }

step "the monitor: installed where the program puts it, started by its launcher"
in_root runuser -u tester -- mkdir -p /home/tester/.local/share/DorvalinkStudio/monitor
install -m 755 "$monitor" "$root/home/tester/.local/share/DorvalinkStudio/monitor/dorvalink-monitor"
in_root chown tester:tester /home/tester/.local/share/DorvalinkStudio/monitor/dorvalink-monitor
mon='$HOME/.local/share/DorvalinkStudio/monitor/dorvalink-monitor'
as_user "$mon start" || fail "the monitor's launcher failed (see above)"
as_user 'for i in $(seq 60); do (exec 3<>/dev/tcp/127.0.0.1/'"$port"') 2>/dev/null && exit 0; sleep 1; done; exit 1' ||
  { cat "$root/home/tester/.local/share/DorvalinkStudio/monitor/"*.log >&2 2>/dev/null || true; fail "the monitor's service did not answer"; }
as_user "$mon enable-autostart --try-exec /usr/bin/dorvalink-studio >/dev/null"
as_user "$mon stop" >/dev/null || fail "the monitor did not stop"

step "apt remove and purge"
in_root apt-get remove -y -q dorvalink-studio >/dev/null || fail "apt remove"
in_root apt-get purge -y -q dorvalink-studio >/dev/null || fail "apt purge"
[ ! -e "$root/usr/bin/dorvalink-studio" ] || fail "the program stayed"
[ ! -e "$root/usr/lib/udev/rules.d/70-dorvalink-keyboard.rules" ] || fail "the udev rule stayed"
entry="$root/home/tester/.config/autostart/VelkaroMonitor.desktop"
grep -qx 'TryExec=/usr/bin/dorvalink-studio' "$entry" || fail "the autostart entry has no TryExec"
echo "left in the user's home (theirs to remove, see README):"
(cd "$root/home/tester" && find .local/share/DorvalinkStudio .local/share/com.dorvalink.studio .config/autostart -maxdepth 1 2>/dev/null | sed "s/^/  ~\//")
echo "fresh-root-check: passed"
