#!/usr/bin/env bash
# Formats the sources: clang-format for C and C++ (.clang-format), Prettier for the pages
# (web/.prettierrc.json). Only tracked files, never generated ones.
# Usage: scripts/format.sh [--check] [--changed [base]]
#   --check    change nothing; list the files that are not formatted and fail when there are any
#   --changed  only files changed since base (default main), including uncommitted changes
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
base=""
while (($#)); do
  case "$1" in
    --check) check=1 ;;
    --changed) base=${2:-main}; [[ ${2:-} && $2 != --* ]] && shift ;;
    *) echo "format: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

if [ -n "$base" ]; then
  mapfile -t files < <({ git diff --name-only --diff-filter=d "$(git merge-base "$base" HEAD)"; git diff --name-only --diff-filter=d; git ls-files --others --exclude-standard; } | sort -u)
else
  mapfile -t files < <(git ls-files)
fi
cxx=() pages=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case "$f" in
    web/src/gen/*) ;;
    *.cpp | *.hpp | *.h | *.cc) cxx+=("$f") ;;
    web/*.ts | web/*.tsx | web/*.mts | web/*.mjs | web/*.js | web/*.css | web/*.html | web/*.json) pages+=("${f#web/}") ;;
  esac
done

status=0
if ((${#cxx[@]})); then
  if ((check)); then
    # One run for all files; each unformatted file is named in its diagnostics.
    unformatted=$(clang-format --dry-run "${cxx[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
    [ -z "$unformatted" ] || { sed 's|^|not formatted: |' <<<"$unformatted"; status=1; }
  else
    clang-format -i "${cxx[@]}"
  fi
fi
if ((${#pages[@]})); then
  prettier=(npx --no-install prettier --log-level warn)
  if ((check)); then
    unformatted=$(cd web && "${prettier[@]}" --list-different "${pages[@]}") || true
    [ -z "$unformatted" ] || { sed 's|^|not formatted: web/|' <<<"$unformatted"; status=1; }
  else
    (cd web && "${prettier[@]}" --write "${pages[@]}")
  fi
fi
exit $status
