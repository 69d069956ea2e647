#!/bin/bash
# Peak resident memory of the built programs without a window (ZORP_VIDEO=none), from
# /usr/bin/time -v: zorp while zorpsend sends it a sample session at 115200 baud for
# about SECONDS, and zorplog while it replays and prints a long log of the same session
# to a file, a space answering every page stop.
#   bench/memory.sh BUILD_DIR [SECONDS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build-bench}" && pwd)
SECONDS_TO_SEND=${2:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$BUILD/FONT.DAT" "$WORK/"
python3 "$ROOT/tools/samples/mksamples.py" "$WORK/samples" >/dev/null
cd "$WORK"
printf '\000\003\000\013\000\000' > ZORP.DAT  # COM1, 115200 baud, 8N1

# A stream of about SECONDS at 11,520 bytes a second, and the log zorp writes of it.
python3 - "$SECONDS_TO_SEND" <<'PY'
import sys
demo = open("samples/demo.bin", "rb").read()
want = int(sys.argv[1]) * 11520
open("stream.bin", "wb").write((demo * (want // len(demo) + 1))[:want])
log = open("samples/demo.log", "rb").read()
open("long.log", "wb").write(log * (10 * 1024 * 1024 // len(log) + 1))
PY

peak() { awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.1f MiB\n", $2 / 1024 }' "$1"; }

mkfifo keys
ZORP_VIDEO=none ZORP_COM1=pty /usr/bin/time -v -o zorp.time "$BUILD/zorp" < keys 2> zorp.err &
PID=$!
exec 3> keys
for _ in $(seq 100); do grep -q 'COM1: /dev/pts/' zorp.err && break; sleep 0.05; done
LINE=$(grep -o '/dev/pts/[0-9]*' zorp.err)
"$BUILD/zorpsend" --baud 115200 --format 8N1 "$LINE" stream.bin > send.txt
for _ in $(seq 200); do [ "$(stat -c %s ZORP.LOG)" -ge "$(stat -c %s stream.bin)" ] && break; sleep 0.05; done
printf '\033x' >&3
exec 3>&-
wait "$PID"
echo "zorp: $(peak zorp.time) peak, receiving $(stat -c %s stream.bin) bytes ($(cat send.txt))"

set +o pipefail  # yes ends on a broken pipe; what counts is the viewer's exit code
yes ' ' | ZORP_VIDEO=none /usr/bin/time -v -o zorplog.time "$BUILD/zorplog" long.log /Pout.prn 2>/dev/null
[ "${PIPESTATUS[1]}" = 0 ] || { echo "zorplog failed" >&2; exit 1; }
echo "zorplog: $(peak zorplog.time) peak, printing a $(stat -c %s long.log)-byte log into $(stat -c %s out.prn) bytes"
