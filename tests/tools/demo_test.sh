#!/bin/bash
# The demo as on a machine without any display: it must end by itself and leave the log
# of the whole sample, the printer file and the pictures. Usage: demo_test.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY ZORP_VIDEO=none ZORP_DEMO_NO_BUILD=1 ZORP_BUILD_DIR="$BUILD" \
  "$ROOT/scripts/demo" "$OUT" < /dev/null > "$OUT/demo.txt" 2>&1 || { cat "$OUT/demo.txt"; exit 1; }
cat "$OUT/demo.txt"
cmp "$OUT/ZORP.LOG" "$OUT/samples/demo.log"
files="zorp.png"
[ -x "$BUILD/zorplog" ] && files="$files demo.prn zorplog.png"
[ -x "$BUILD/zorppaper" ] && files="$files paper.png paper.pdf paper.txt paper.prn paper-roll.png"
for f in $files; do
  [ -s "$OUT/$f" ] || { echo "demo left no $f"; exit 1; }
  grep -q "^  $f " "$OUT/demo.txt" || { echo "demo did not name $f"; exit 1; }
done
grep -q "files are in $OUT" "$OUT/demo.txt"
