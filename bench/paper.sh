#!/bin/bash
# zorppaper on a 10 MB log (the demo sample over and over): for each output alone, MB of
# log a second (best of 3 runs) and peak resident memory from /usr/bin/time.
#   bench/paper.sh BUILD_DIR
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build-bench}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$BUILD/FONT.DAT" "$WORK/"
python3 "$ROOT/tools/samples/mksamples.py" "$WORK/samples" >/dev/null
cd "$WORK"
python3 - <<'PY'
log = open("samples/demo.log", "rb").read() + b"\r\n"
open("bench.log", "wb").write(log * (10 * 1000 * 1000 // len(log) + 1))
PY
SIZE=$(stat -c %s bench.log)
echo "log: $SIZE bytes"
for output in text png pdf print; do
  best=""
  peak=0
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o run.time "$BUILD/zorppaper" "--$output" "out.$output" bench.log
    read -r seconds kib < run.time
    best=$(python3 -c "import sys; a, b = sys.argv[1:]; print(b if not a or float(b) < float(a) else a)" "$best" "$seconds")
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  python3 -c "
import sys
size, seconds, kib, output, written = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
print('paper %s: %.1f MB/s (%.2f s), %.1f MiB peak, %.1f MB written' % (output, size / 1e6 / max(seconds, 0.01), seconds, kib / 1024, written / 1e6))
" "$SIZE" "$best" "$peak" "$output" "$(stat -c %s "out.$output")"
done
