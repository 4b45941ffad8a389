#!/usr/bin/env bash
# Checks what a user installs.
#   scripts/package-check.sh tree <build-dir>   cmake --install into a temporary DESTDIR: layout, modes,
#                                               desktop entry, AppStream metadata, polkit action, udev rule,
#                                               manual page, copyright and changelog
#   scripts/package-check.sh deb <file.deb>     the package: its fields and file list with modes and owners
#                                               (dpkg-deb), lintian (no error or warning), Depends naming
#                                               the package of every library the program, the helper and
#                                               the monitor need (the monitor as built beside the .deb,
#                                               <dir of the .deb>/src/monitor_bundle_in), the same checks
#                                               on its files unpacked with dpkg -x, --help and --version,
#                                               and a start of the unpacked program (its main window
#                                               opens) under Xvfb
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
target=${2:-}
[[ ($mode == tree || $mode == deb) && -n $target ]] || { sed -n '2,13p' "$0" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package-check: $*" >&2; exit 1; }

# The files below the prefix and their modes (owner and group are root's in the package).
expected_files() {
  cat <<LIST
-rwxr-xr-x bin/dorvalink-studio
drwxr-xr-x libexec/dorvalink-studio
-rwxr-xr-x libexec/dorvalink-studio/dorvalink-device-helper
-rw-r--r-- share/applications/com.dorvalink.studio.desktop
-rw-r--r-- share/icons/hicolor/32x32/apps/com.dorvalink.studio.png
-rw-r--r-- share/icons/hicolor/128x128/apps/com.dorvalink.studio.png
-rw-r--r-- share/icons/hicolor/256x256/apps/com.dorvalink.studio.png
-rw-r--r-- share/metainfo/com.dorvalink.studio.metainfo.xml
-rw-r--r-- share/polkit-1/actions/com.dorvalink.studio.device-helper.policy
-rw-r--r-- lib/udev/rules.d/70-dorvalink-keyboard.rules
-rw-r--r-- share/man/man1/dorvalink-studio.1.gz
-rw-r--r-- share/doc/dorvalink-studio/copyright
-rw-r--r-- share/doc/dorvalink-studio/changelog.gz
LIST
}

# Checks an unpacked or installed tree whose prefix is $1/$2 ($2: the prefix, e.g. /usr).
check_tree() {
  local root=$1 prefix=$2 want path got
  while read -r want path; do
    [ -e "$root$prefix/$path" ] || fail "missing $prefix/$path"
    got=$(stat -c %A "$root$prefix/$path")
    [ "$got" = "$want" ] || fail "$prefix/$path has mode $got, not $want"
  done < <(expected_files)
  desktop-file-validate "$root$prefix/share/applications/com.dorvalink.studio.desktop" ||
    fail "the desktop entry does not validate"
  appstreamcli validate --no-net --pedantic "$root$prefix/share/metainfo/com.dorvalink.studio.metainfo.xml" ||
    fail "the AppStream metadata does not validate"
  # pkexec's action must name the helper where it is installed, and the program must run it from there.
  local helper="$prefix/libexec/dorvalink-studio/dorvalink-device-helper" policy
  policy="$root$prefix/share/polkit-1/actions/com.dorvalink.studio.device-helper.policy"
  [ "$(xmllint --xpath 'string(//action/annotate[@key="org.freedesktop.policykit.exec.path"])' "$policy")" = "$helper" ] ||
    fail "the polkit action does not name $helper"
  [ "$(xmllint --xpath 'count(//action/message[not(@xml:lang)])' "$policy")" = 1 ] &&
    [ "$(xmllint --xpath 'count(//action/message[@xml:lang="zh_CN"])' "$policy")" = 1 ] ||
    fail "the polkit action lacks its message in English or Chinese"
  grep -qaF "$helper" "$root$prefix/bin/dorvalink-studio" || fail "the program does not look for its helper at $helper"
  # The seat's user may open the keyboard's ports, and ModemManager leaves them alone.
  local rule="$root$prefix/lib/udev/rules.d/70-dorvalink-keyboard.rules"
  grep -q 'TAG+="uaccess"' "$rule" && grep -q 'ENV{ID_MM_DEVICE_IGNORE}="1"' "$rule" ||
    fail "the udev rule lacks uaccess or the ModemManager opt-out"
  # The metadata's release date is the build's, not a date written into the sources.
  local released
  released=$(xmllint --xpath 'string(//releases/release/@date)' "$root$prefix/share/metainfo/com.dorvalink.studio.metainfo.xml")
  [[ $released =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || fail "the AppStream release has no date: '$released'"
  zcat "$root$prefix/share/man/man1/dorvalink-studio.1.gz" | grep -q '^\.TH DORVALINK-STUDIO 1' || fail "no manual page"
}

# The package whose files hold the library an ELF file needs ($1: the library's file name).
library_package() {
  local path owner
  path=$(ldconfig -p | awk -v lib="$1" '$1 == lib && /x86-64|x86_64|aarch64|\(libc6\)/ { print $NF; exit }')
  [ -n "$path" ] || { echo "?"; return; }
  for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1) && [ -n "$owner" ] && { echo "${owner%%:*}"; return; }
  done
  echo "?"
}

# Every library an ELF file needs comes from a package the Depends field names.
check_libraries_depended_on() {
  local file=$1 depends=$2 lib pkg
  for lib in $(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
    pkg=$(library_package "$lib")
    [ "$pkg" != "?" ] || fail "$(basename "$file") needs $lib, which no installed package holds"
    # Depends entries are "name", "name (>= v)" or alternatives "a | b".
    tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/^ *//; s/ *$//' | grep -qxF "$pkg" ||
      fail "$(basename "$file") needs $lib from $pkg, which Depends does not name: $depends"
  done
}

if [ "$mode" = tree ]; then
  prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$target/CMakeCache.txt")
  DESTDIR="$work/root" cmake --install "$target" >/dev/null
  check_tree "$work/root" "$prefix"
  echo "package-check: the installed tree under $prefix is complete"
  exit 0
fi

deb=$target
[ -f "$deb" ] || fail "no package $deb"
version=$(sed -n 's/^project(dorvalink_studio VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Package)" = dorvalink-studio ] || fail "the package is not named dorvalink-studio"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 fonts-noto-color-emoji; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib (dpkg-shlibdeps): $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for tool in xdg-utils udisks2 pkexec kmod udev; do
  [[ $recommends == *"$tool"* ]] || fail "Recommends lacks $tool: $recommends"
done

# lintian: no error and no warning. Informational tags may stay, each for its reason:
# - binary-has-unneeded-section .comment: the compiler's and the C runtime's identification, which
#   CPack's strip keeps; it costs a few hundred bytes and nothing else.
lintian_ok=1
lintian_tags=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1) || lintian_ok=0
grep -v '^running with root privileges' <<<"$lintian_tags" || true
[ $lintian_ok -eq 1 ] || fail "lintian reports errors or warnings"

# dpkg-deb -c: "mode owner/group size date time ./path"; every entry root's, none writable by others.
dpkg-deb -c "$deb" >"$work/list"
awk '$2 != "root/root" { print "not root-owned: " $0; bad = 1 } END { exit bad }' "$work/list" || fail "foreign owners"
awk 'substr($1, 9, 1) == "w" || substr($1, 6, 1) == "w" { print "writable by others: " $0; bad = 1 } END { exit bad }' \
  "$work/list" || fail "files writable by others"
while read -r want path; do
  got=$(awk -v p="./usr/$path" '{ name = $6; sub("/$", "", name) } name == p { print $1 }' "$work/list")
  [ "$got" = "$want" ] || fail "the package lists ./usr/$path as '${got:-nothing}', not $want"
done < <(expected_files)

dpkg -x "$deb" "$work/root"
check_tree "$work/root" /usr

# The monitor travels inside the program as data: its libraries are checked on the binary built
# beside the package, with the program's and the helper's.
monitor="$(dirname "$deb")/src/monitor_bundle_in/dorvalink-monitor"
[ -f "$monitor" ] || fail "no monitor beside the package at $monitor"
for elf in "$work/root/usr/bin/dorvalink-studio" "$work/root/usr/libexec/dorvalink-studio/dorvalink-device-helper" \
  "$monitor"; do
  check_libraries_depended_on "$elf" "$depends"
done

# --help and --version answer without a display and end at once; an unknown option is refused.
program="$work/root/usr/bin/dorvalink-studio"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" --help) || fail "--help failed"
[[ $help == *"--serial-port"* ]] || fail "--help does not list --serial-port: $help"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" --version)" = "dorvalink-studio $version" ] ||
  fail "--version does not print 'dorvalink-studio $version'"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" --no-such-option 2>/dev/null
status=$?
set -e
[ $status -eq 2 ] || fail "an unknown option ended with $status, not 2"

# The unpacked program starts: its main window comes up on a private X server.
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
cat >"$work/start.sh" <<'SH'
#!/usr/bin/env bash
set -u
"$1" 2>"$2/stderr.txt" &
pid=$!
timeout 120 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Dorvalink Studio$' >/dev/null
found=$?
alive=1
kill -0 "$pid" 2>/dev/null || alive=0
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ $found -eq 0 ] && [ $alive -eq 1 ]
SH
chmod +x "$work/start.sh"
env -u APPDATA -u LOCALAPPDATA -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_DATA_HOME="$home/data" \
  XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
  xvfb-run -a -s "-screen 0 1600x1000x24" "$work/start.sh" "$work/root/usr/bin/dorvalink-studio" "$home" ||
  { cat "$home/stderr.txt" >&2 || true; fail "the unpacked program did not open its main window"; }
echo "package-check: $deb is complete and its program starts"
