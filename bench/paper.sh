#!/bin/bash
# zorppaper on three 10 MB logs: demo-like (the demo sample over and over), text-only
# (lines of words and numbers, each different) and plot-heavy (plots of 4 to 10 rows,
# each different), and beside them the text sample over and over (its rows recur within
# zlib's 32 KiB window, as in few real printouts). For each log and output: MB of log a second, peak resident memory
# (/usr/bin/time) and bytes written, each the median of ROUNDS rounds; in a round every
# output runs once, back to back, so the PDF against the PNG is a median of paired runs.
# With a second build (BASELINE, e.g. the round's start), its PNG runs in each round too:
# size and time against it as medians of pairs, and whether the pixels are the same.
# Then the PDF's peak memory for the demo-like log at 10 and 100 MB.
# Last, the corpus (bench/corpus.py: ten kinds of printout, CORPUS_MB each, 2 by default):
# for each log, the PNG's pixel data against zlib's fastest level (level 1, the default
# strategy) fed the same rows, in bytes and in the compression's time (rowcompress_bench:
# the median of ROUNDS paired rounds), whether the rows are the same, and the PNG's and
# the PDF's whole run; with PDF_BASELINE (a build of 049ec6b, whose PDF had no text), the
# PDF against that one's PDF plus the transcript compressed at zlib's best level (9); with
# BASELINE, the PDF's time against that build's (medians of ROUNDS pairs).
#   bench/paper.sh BUILD_DIR [BASELINE_BUILD_DIR]     (ROUNDS=5 by default)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build-bench}" && pwd)
BASELINE=${2:+$(cd "$2" && pwd)}
PDF_BASELINE=${PDF_BASELINE:+$(cd "$PDF_BASELINE" && pwd)}
ROUNDS=${ROUNDS:-5}
CORPUS_MB=${CORPUS_MB:-2}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp "$BUILD/FONT.DAT" "$WORK/"
python3 "$ROOT/tools/samples/mksamples.py" "$WORK/samples" >/dev/null
cd "$WORK"
python3 - <<'PY'
import math, random
SIZE = 10 * 1000 * 1000
demo = open("samples/demo.log", "rb").read() + b"\r\n"
open("demo.log", "wb").write(demo * (SIZE // len(demo) + 1))
open("demo100.log", "wb").write(demo * (10 * SIZE // len(demo) + 1))
sample = open("samples/text.log", "rb").read() + b"\r\n"
open("sample.log", "wb").write(sample * (SIZE // len(sample) + 1))
r = random.Random(28)
words = ("SIN COS TAN LN EXP SQRT X Y Z STO RCL ENTER DROP SWAP SUM MEAN SDEV INTEG PLOT "
         "RESULT TOTAL ERROR {A B} [1 2 3] 'X^2+1' Circle r= Area Volume").split()
def textline():
    k = r.randint(0, 3)
    if k == 0: line = "%d: %.11g" % (r.randint(1, 9), r.uniform(-1e6, 1e6))
    elif k == 1: line = " ".join(r.choice(words) for _ in range(r.randint(1, 8)))
    elif k == 2: line = "%s=%.*f" % (r.choice("XYZABT"), r.randint(0, 9), r.uniform(-100, 100))
    else: line = ""
    return line[:53].encode() + b"\r\n"
def plot():
    a, f, p = r.uniform(0.5, 1), r.uniform(0.02, 0.2), r.uniform(0, 6.3)
    rows = r.randint(4, 10)
    h = 8 * rows
    ys = [int((h - 1) * (0.5 + 0.5 * a * math.sin(f * x + p))) for x in range(166)]
    out = [b"PLOT %d\r\n" % r.randint(1, 999)]
    for row in range(rows):
        cols = []
        for x, y in enumerate(ys):
            c = 0
            for bit in range(8):
                if h - 1 - (row * 8 + bit) == y or x == 0: c |= 1 << bit
            cols.append(c)
        out.append(b"\x1b(Gfx)%02X%s\r\n" % (len(cols) % 256, "".join("%02X" % c for c in cols).encode()))
    return b"".join(out)
for name, make in (("text.log", textline), ("plot.log", plot)):
    parts, n = [], 0
    while n < SIZE:
        b = make(); parts.append(b); n += len(b)
    open(name, "wb").write(b"".join(parts))
PY

# One run: seconds, KiB peak and bytes written, appended to FILE.
measure() {
  local file=$1 program=$2 output=$3 log=$4 split=()
  # One picture however tall, where the build cuts tall ones into parts.
  if [ "$output" = png ] && "$program" --help | grep -q -- --split; then split=(--split 0); fi
  /usr/bin/time -f "%e %M" -o run.time "$program" "--$output" "out.$output" "${split[@]}" --paper a4 "$log"
  read -r seconds kib < run.time
  echo "$seconds $kib $(stat -c %s "out.$output")" >> "$file"
}

# The PNG's pixel rows, decompressed, as a digest: the same for the same pixels.
pixels() {
  python3 -c "
import hashlib, struct, sys, zlib
d = open(sys.argv[1], 'rb').read(); i = 8; z = zlib.decompressobj(); h = hashlib.sha256()
while i < len(d):
    n, t = struct.unpack('>I4s', d[i:i + 8])
    if t == b'IHDR': h.update(d[i + 8:i + 8 + n])
    if t == b'IDAT': h.update(z.decompress(d[i + 8:i + 8 + n]))
    i += 12 + n
print(h.hexdigest())" "$1"
}

for log in demo text plot sample; do
  rm -f "$log".*.runs
  same=yes
  for _ in $(seq "$ROUNDS"); do
    for output in text png pdf print; do measure "$log.$output.runs" "$BUILD/zorppaper" "$output" "$log.log"; done
    if [ -n "$BASELINE" ]; then
      mv out.png new.png
      measure "$log.base.runs" "$BASELINE/zorppaper" png "$log.log"
      [ "$(pixels new.png)" = "$(pixels out.png)" ] || same=no
    fi
  done
  python3 - "$log" "$(stat -c %s "$log.log")" "$same" "$BASELINE" <<'PY'
import statistics, sys
log, size, same, baseline = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
names = {"demo": "", "text": ", text-only log", "plot": ", plot-heavy log",
         "sample": ", text sample repeated"}
runs = lambda output: [tuple(map(float, l.split())) for l in open("%s.%s.runs" % (log, output))]
med = statistics.median
for output in ("text", "png", "pdf", "print"):
    r = runs(output)
    seconds = med(x[0] for x in r)
    # The demo-like log's lines keep the form bench/run.sh reads.
    print("paper %s%s: %.1f MB/s (%.2f s), %.1f MiB peak, %.1f MB written" % (
        output, names[log], size / 1e6 / max(seconds, 0.01), seconds,
        max(x[1] for x in r) / 1024, med(x[2] for x in r) / 1e6))
png, pdf = runs("png"), runs("pdf")
print("paper pdf/png time%s: %.2f (median of %d pairs)" % (
    names[log], med(b[0] / a[0] for a, b in zip(png, pdf)), len(png)))
if baseline:
    base = runs("base")
    print("paper png against the baseline%s: size %.3f, time %.2f (medians of %d pairs), pixels %s" % (
        names[log], med(a[2] / b[2] for a, b in zip(png, base)),
        med(a[0] / b[0] for a, b in zip(png, base)), len(png), "the same" if same == "yes" else "DIFFERENT"))
PY
done

rm -f mem.runs
measure mem.runs "$BUILD/zorppaper" pdf demo.log
measure mem.runs "$BUILD/zorppaper" pdf demo100.log
python3 -c "
r = [l.split() for l in open('mem.runs')]
print('paper pdf peak: %.1f MiB at 10 MB, %.1f MiB at 100 MB of log' % (int(r[0][1]) / 1024, int(r[1][1]) / 1024))"

# The corpus: each log's PNG and PDF (see the top).
python3 "$ROOT/bench/corpus.py" corpus "$CORPUS_MB"
for log in corpus/*.log; do
  name=$(basename "$log" .log)
  rm -f png.runs pdf.runs pdfbase.runs
  for _ in $(seq "$ROUNDS"); do
    measure png.runs "$BUILD/zorppaper" png "$log"
    measure pdf.runs "$BUILD/zorppaper" pdf "$log"
    [ -z "$BASELINE" ] || measure pdfbase.runs "$BASELINE/zorppaper" pdf "$log"
  done
  compression=$("$BUILD/rowcompress_bench" out.png "$ROUNDS")
  "$BUILD/zorppaper" --text out.text --paper a4 "$log" >/dev/null
  old=""
  if [ -n "$PDF_BASELINE" ]; then
    "$PDF_BASELINE/zorppaper" --pdf old.pdf --paper a4 "$log" >/dev/null 2>&1
    old=$(stat -c %s old.pdf)
  fi
  python3 - "$name" "$compression" "$old" <<'PY'
import os, re, statistics, sys, zlib
name, compression, old = sys.argv[1], sys.argv[2], sys.argv[3]
runs = lambda f: [tuple(map(float, l.split())) for l in open(f)] if os.path.exists(f) else []
med = statistics.median
m = re.search(r"chosen (\d+) bytes.*level 1 (\d+) bytes.*size ([0-9.]+), time ([0-9.]+) .*rows (.*)$", compression)
png, pdf, base = runs("png.runs"), runs("pdf.runs"), runs("pdfbase.runs")
line = "corpus %s: png pixel data %d bytes, size %s of level 1's %d, compression time %s of level 1's, rows %s; png %.2f s; pdf %d bytes, %.2f s" % (
    name, int(m.group(1)), m.group(3), int(m.group(2)), m.group(4), m.group(5),
    med(x[0] for x in png), med(x[2] for x in pdf), med(x[0] for x in pdf))
if old:
    text = len(zlib.compress(open("out.text", "rb").read(), 9))
    line += ", size %.3f of 049ec6b's %d plus its text %d" % (med(x[2] for x in pdf) / (int(old) + text), int(old), text)
if base:
    line += ", time %.2f of the baseline's" % med(a[0] / b[0] for a, b in zip(pdf, base))
print(line)
PY
done
