#!/usr/bin/env bash
# Generates the TypeScript message classes from proto/*.proto into src/gen/ (never edit those by
# hand). Files whose content did not change keep their timestamps. With --check nothing is written:
# it fails when src/gen/ does not match the .proto files (the build uses this).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
protoc --plugin=protoc-gen-es=node_modules/.bin/protoc-gen-es --es_out="$out" --es_opt=target=ts \
  -I proto proto/*.proto
if [ "${1:-}" = --check ]; then
  if ! diff -rq "$out" src/gen >/dev/null; then
    echo "web/src/gen/ does not match web/proto/: run 'npm run gen' in web/ and commit the result" >&2
    diff -rq "$out" src/gen >&2 || true
    exit 1
  fi
  exit 0
fi
mkdir -p src/gen
for f in src/gen/*; do
  [ -e "$f" ] && [ ! -e "$out/$(basename "$f")" ] && rm -f "$f"
done
for f in "$out"/*; do
  cmp -s "$f" "src/gen/$(basename "$f")" || cp "$f" "src/gen/$(basename "$f")"
done
