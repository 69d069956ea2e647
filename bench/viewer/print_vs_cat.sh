#!/bin/bash
# Printing a 10 MB log into a file in each of the four forms, against cat copying the
# printed file into another; and replaying it without a printer, against cat copying the
# log. Each time is the median of five runs, each into a new file.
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
RUNS=5
# The median of RUNS timings of command $2; each run starts without the file $1 it makes.
median() {
  local times=()
  for _ in $(seq $RUNS); do
    rm -f "$1"
    times+=("$( { time (eval "$2") ; } 2>&1 )")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p"
}
ratio() { awk -v p="$1" -v c="$2" 'BEGIN { if (c > 0) printf "%.1f", p / c; else printf "inf" }'; }

echo "log: $(stat -c %s bench.log) bytes"
# yes ends on a broken pipe; the pipeline's status is the viewer's.
viewer() { yes ' ' | ZORP_VIDEO=none "$BUILD/zorplog" bench.log "$@" >/dev/null 2>&1; }
for form in 9-pin:"" 24-pin:/24 24T:/24T 24G:/24G; do
  name=${form%%:*}
  arg=${form#*:}
  print_time=$(median out.prn "viewer /Pout.prn $arg")
  viewer /Pout.prn $arg || { echo "zorplog failed" >&2; exit 1; }
  cat out.prn > /dev/null  # the copies start from the page cache, as the viewer's reads did
  cat_time=$(median copy.prn "cat out.prn > copy.prn")
  echo "print $name: $(stat -c %s out.prn) bytes, zorplog $print_time s, cat $cat_time s, ratio $(ratio "$print_time" "$cat_time")"
done
replay_time=$(median "" "viewer")
cat_time=$(median copy.log "cat bench.log > copy.log")
echo "replay: zorplog $replay_time s, cat $cat_time s, ratio $(ratio "$replay_time" "$cat_time")"
