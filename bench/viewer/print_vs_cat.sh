#!/bin/bash
# Printing a 10 MB log to a file, against copying the same number of bytes with cat.
#
#   bench/viewer/print_vs_cat.sh BUILD_DIR
#
# The log is what a calculator sends in a long session: lines of up to 24 characters
# with a few calculator symbols, and every fourth line a graphics line of 166 columns.
# A space on standard input answers every page stop and the final key.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$BUILD/FONT.DAT" "$WORK/"
cd "$WORK"

python3 - <<'PY'
import random
random.seed(82240)
words = ["SIN", "COS", "\\GS+", "\\->NUM", "STO", "RCL", "\\pi", "X", "Y", "ENTER", "\\v/", "\\Gs"]
hexdigits = "0123456789ABCDEF"
parts = []
size = 0
n = 0
while size < 10 * 1024 * 1024:
    n += 1
    if n % 4 == 0:
        data = "".join(hexdigits[b >> 4] + hexdigits[b & 15]
                       for b in (random.randrange(256) for _ in range(166)))
        line = "\x1b(Gfx)A6" + data + "\r\n"
    else:
        text = " ".join(random.choice(words) for _ in range(3))
        line = (text + " " + str(random.randrange(10**6)))[:24].rjust(24) + "\r\n"
    parts.append(line)
    size += len(line)
with open("bench.log", "w", newline="") as f:
    f.write("".join(parts))
PY

TIMEFORMAT=%R
# yes ends on a broken pipe; the pipeline's status is the viewer's.
print_time=$( { time (yes ' ' | ZORP_VIDEO=none "$BUILD/zorplog" bench.log /Pout.prn 2>/dev/null) ; } 2>&1 ) || {
  echo "zorplog failed" >&2
  exit 1
}
cat out.prn > /dev/null  # the copy below starts from the page cache, as the viewer's reads did
cat_time=$( { time (cat out.prn > copy.prn) ; } 2>&1 )

log_bytes=$(stat -c %s bench.log)
out_bytes=$(stat -c %s out.prn)
echo "log:     $log_bytes bytes"
echo "printed: $out_bytes bytes"
echo "zorplog: ${print_time} s"
echo "cat:     ${cat_time} s"
awk -v p="$print_time" -v c="$cat_time" 'BEGIN {
  if (c > 0) printf "ratio:   %.1f\n", p / c; else print "ratio:   cat took no measurable time"
}'
