#!/bin/bash
# Runs every benchmark and writes the figures, with the machine they ran on, to
# docs/benchmarks.md.
#   bench/run.sh [--quick]
# --quick leaves out the minute-long load runs (bench/load.sh) and shortens the idle
# measurement. The build goes to build-bench (ZORP_BENCH_DIR to change it).
set -euo pipefail
ZORP_ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROOT=$ZORP_ROOT
. "$ROOT/scripts/deps.sh"
zorp_install_packages $ZORP_TEST_PACKAGES libbenchmark-dev
QUICK=${1:-}
BUILD=${ZORP_BENCH_DIR:-$ROOT/build-bench}
zorp_as_invoking_user "$BUILD" -- "$ROOT/bench/run.sh" "$@"
zorp_build "$BUILD" -DZORP_BUILD_BENCH=ON -DZORP_BUILD_TESTS=ON >/dev/null
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

echo "== emulator throughput (in-process)"
"$BUILD/emulator_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$OUT/emulator.json" --benchmark_out_format=json | tee "$OUT/emulator.txt"
echo "== idle CPU"
IDLE_SECONDS=30
[ "$QUICK" = --quick ] && IDLE_SECONDS=10
"$ROOT/bench/idle_cpu.sh" "$BUILD" "$IDLE_SECONDS" | tee "$OUT/idle.txt"
echo "== viewer printing against cat"
"$ROOT/bench/viewer/print_vs_cat.sh" "$BUILD" | tee "$OUT/print.txt"
echo "== zorppaper, a 10 MB log to each output"
"$ROOT/bench/paper.sh" "$BUILD" | tee "$OUT/paper.txt"
echo "== peak memory"
"$ROOT/bench/memory.sh" "$BUILD" | tee "$OUT/memory.txt"
echo "== host lines: 1 MB each through pty, udp and tcp at 115200 baud, 10 MB through a FIFO"
python3 "$ROOT/bench/lines.py" "$BUILD" "$([ "$QUICK" = --quick ] && echo 0.1 || echo 1)" | tee "$OUT/lines.txt"
echo "== the displays while a printout arrives at 115200 baud, and idle"
python3 "$ROOT/bench/display/receiving.py" "$BUILD" "$([ "$QUICK" = --quick ] && echo 5 || echo 10)" | tee "$OUT/displays.txt"
if [ "$QUICK" != --quick ]; then
  echo "== load at 115200 baud, a minute each"
  "$ROOT/bench/load.sh" "$BUILD" | tee "$OUT/load.txt"
fi

python3 - "$OUT" "$ROOT/docs/benchmarks.md" "$QUICK" <<'PY'
import json, os, platform, re, subprocess, sys, time

out, target, quick = sys.argv[1], sys.argv[2], sys.argv[3] == "--quick"
read = lambda name: open(os.path.join(out, name)).read() if os.path.exists(os.path.join(out, name)) else ""

def sh(cmd):
    try:
        return subprocess.run(cmd, shell=True, capture_output=True, text=True).stdout.strip()
    except OSError:
        return ""

cpu = sh("lscpu | sed -n 's/^Model name: *//p'") or platform.processor()
machine = [
    ("processor", "%s, %s cores" % (cpu, os.cpu_count())),
    ("memory", sh("free -h | awk '/^Mem:/ {print $2}'")),
    ("system", "%s, Linux %s" % (sh(". /etc/os-release && echo $PRETTY_NAME"), platform.release())),
    ("compiler", sh("c++ --version | head -n 1")),
    ("build", "RelWithDebInfo (-O2 -g)"),
    ("commit", sh("git -C '%s' describe --always --dirty" % os.path.dirname(os.path.dirname(target)))),
    ("date", time.strftime("%Y-%m-%d")),
]

bench = json.load(open(os.path.join(out, "emulator.json")))
rates = {}
for b in bench["benchmarks"]:
    if b.get("aggregate_name") == "median":
        name = b["run_name"].split("/")[0].replace("BM_", "")
        rates[name] = (b["bytes_per_second"], b["x115200"])

idle = float(re.search(r"([0-9.]+)% of one core", read("idle.txt")).group(1))
pr = read("print.txt")
log_bytes = int(re.search(r"log: *([0-9]+)", pr).group(1))
prints = [(m.group(1), int(m.group(2)), float(m.group(3)), float(m.group(4)))
          for m in re.finditer(r"print (\S+): ([0-9]+) bytes, zorplog ([0-9.]+) s, cat ([0-9.]+) s", pr)]
m = re.search(r"replay: zorplog ([0-9.]+) s, cat ([0-9.]+) s", pr)
replay_s, replay_cat_s = float(m.group(1)), float(m.group(2))
mem = read("memory.txt")
zorp_mib = float(re.search(r"zorp: ([0-9.]+) MiB", mem).group(1))
zorplog_mib = float(re.search(r"zorplog: ([0-9.]+) MiB", mem).group(1))
load = read("load.txt")
# zorppaper's figures by log ("" the demo-like one) and output: MB/s, seconds, peak MiB, MB written.
paper_text = read("paper.txt")
paper = {(m.group(2) or "", m.group(1)): tuple(float(m.group(k)) for k in (3, 4, 5, 6))
         for m in re.finditer(r"^paper (\w+)(?:, ([\w -]+))?: ([0-9.]+) MB/s \(([0-9.]+) s\), ([0-9.]+) MiB peak, ([0-9.]+) MB written", paper_text, re.M)}
pdf_png = {m.group(1) or "": float(m.group(2))
           for m in re.finditer(r"^paper pdf/png time(?:, ([\w -]+))?: ([0-9.]+)", paper_text, re.M)}
against = {m.group(1) or "": (float(m.group(2)), float(m.group(3)), m.group(4))
           for m in re.finditer(r"^paper png against the baseline(?:, ([\w -]+))?: size ([0-9.]+), time ([0-9.]+) \(.*?\), pixels (.*)$", paper_text, re.M)}
pdf_peak = re.search(r"paper pdf peak: ([0-9.]+) MiB at 10 MB, ([0-9.]+) MiB at 100 MB", paper_text)

def verdict(ok):
    return "met" if ok else "**not met**"

ratio = lambda a, b: a / max(b, 1e-3)
lines = []
add = lines.append
add("# Benchmark results")
add("")
add("Made by `bench/run.sh` (one command: it builds `build-bench` and runs everything below;")
add("`bench/run.sh --quick` leaves out the minute-long load runs). Each figure is what the")
add("script measured on the machine named here; run it again to refresh this file.")
add("")
add("## Machine")
add("")
for k, v in machine:
    add("- %s: %s" % (k, v))
add("")
add("## Figures")
add("")
add("| what | measured | target | |")
add("|---|---|---|---|")
line_only = rates.pop("LineOnly", None)
for name, (bps, x) in sorted(rates.items()):
    need = 3000 if name == "TextOnly" else 100
    add("| emulator throughput in-process, serial line to log and screen (%s) | %.2f MB/s, %.0f x 115200 baud | at least %s x 115200 baud | %s |"
        % (name, bps / 1e6, x, format(need, ","), verdict(x >= need)))
if line_only:
    add("| the simulated line alone in-process (UART model, interrupt, ring; nothing logged or drawn) | %.2f MB/s, %.0f x 115200 baud | (the ceiling of the two above) | |"
        % (line_only[0] / 1e6, line_only[1]))
add("| idle zorp, no display | %.2f%% of one core | under 2%% | %s |" % (idle, verdict(idle < 2)))
for form, printed, zorplog_s, cat_s in prints:
    goal, ok = ("at most 6 x the cat copy", verdict(ratio(zorplog_s, cat_s) <= 6)) if form == "9-pin" else ("(reported)", "")
    add("| zorplog printing a %.1f MB log, %s (%.1f MB printed) | %.3f s, %.1f x the cat copy of the printout (cat: %.3f s) | %s | %s |"
        % (log_bytes / 1e6, form, printed / 1e6, zorplog_s, ratio(zorplog_s, cat_s), cat_s, goal, ok))
add("| zorplog replaying the %.1f MB log without a printer | %.3f s, %.1f x the cat copy of the log (cat: %.3f s) | at most 12 x the cat copy | %s |"
    % (log_bytes / 1e6, replay_s, ratio(replay_s, replay_cat_s), replay_cat_s, verdict(ratio(replay_s, replay_cat_s) <= 12)))
add("| peak memory, zorp receiving at 115200 baud | %.1f MiB | under 16 MiB | %s |" % (zorp_mib, verdict(zorp_mib < 16)))
add("| peak memory, zorplog printing | %.1f MiB | under 16 MiB | %s |" % (zorplog_mib, verdict(zorplog_mib < 16)))
# Speeds: the transcript at least 20 MB/s (demo-like log), the PNG at least 10 MB/s (the
# demo-like log and the text sample repeated; on the varied text-only log the target is
# withdrawn: about 100 bytes of filtered rows a byte of log leave zlib no way to it, so it
# is reported), the PDF at most twice the PNG's time on every log.
for log, kind in (("", "10 MB log"), ("text-only log", "10 MB text-only log"),
                  ("plot-heavy log", "10 MB plot-heavy log"), ("text sample repeated", "10 MB log of the text sample repeated")):
    for name, what in (("text", "UTF-8 transcript"), ("png", "PNG, scale 2"), ("pdf", "PDF, A4"), ("print", "9-pin printer bytes")):
        if (log, name) not in paper:
            continue
        rate, seconds, mib, written = paper[(log, name)]
        goal = {"text": 20 if log == "" else None, "png": 10 if log in ("", "text sample repeated") else None}.get(name)
        measured = "%.1f MB/s (%.2f s), %.1f MiB peak, %.1f MB" % (rate, seconds, mib, written)
        if name == "pdf" and log in pdf_png:
            measured += "; %.2f x the PNG's time" % pdf_png[log]
            add("| zorppaper, %s to the %s | %s | at most 2 x the PNG's time | %s |" % (kind, what, measured, verdict(pdf_png[log] <= 2)))
        elif goal:
            add("| zorppaper, %s to the %s | %s | at least %d MB/s | %s |" % (kind, what, measured, goal, verdict(rate >= goal)))
        else:
            add("| zorppaper, %s to the %s | %s | (reported) |  |" % (kind, what, measured))
if against:
    parts = "; ".join("%s %.3f, %.2f%s" % (log or "demo-like", size, time, "" if pixels == "the same" else ", pixels DIFFERENT")
                      for log, (size, time, pixels) in against.items())
    ok = (against.get("", (1, 1, ""))[0] <= 0.85 and against.get("text-only log", (1, 1, ""))[0] <= 1
          and all(t <= 1 and p == "the same" for _, t, p in against.values()))
    add("| zorppaper's PNG against zlib's fastest level, size and time | %s | at least 15%% smaller on the demo-like log, no larger on the text-only, the same pixels, no slower on any | %s |"
        % (parts, verdict(ok)))
if pdf_peak:
    a10, a100 = float(pdf_peak.group(1)), float(pdf_peak.group(2))
    add("| zorppaper's PDF, peak memory at 10 and 100 MB of log | %.1f and %.1f MiB | within 2 MiB of each other | %s |" % (a10, a100, verdict(abs(a100 - a10) <= 2)))
for m in re.finditer(r"^(pty|udp|tcp|fifo) +([0-9]+) +([0-9]+) +(yes|no) +([0-9.]+) +([0-9.]+)$", read("lines.txt"), re.M):
    form, size, lost, exact, secs, ratio = m.groups()
    if form == "fifo":
        add("| %s MB of text flat out through a FIFO named as the line | %s s, %.4f of the 115200-baud time, %s lost, log %s | within 0.001 of it (0.87 s), nothing lost | %s |"
            % (int(size) // 1000000, secs, float(ratio), lost, "exact" if exact == "yes" else "differs", verdict(float(ratio) <= 0.001 and lost == "0" and exact == "yes")))
    else:
        add("| %s bytes through a %s line at 115200 baud | %s s, %s x the line time, %s lost, log %s | nothing lost | %s |"
            % (size, form, secs, ratio, lost, "exact" if exact == "yes" else "differs", verdict(lost == "0" and exact == "yes")))
m = re.search(r"pacing error over ([0-9]+) s \(pty\): ([-+0-9.]+)%", read("lines.txt"))
if m:
    add("| pacing error of a pseudo-terminal line over %s s | %s%% | within 0.1%% | %s |" % (m.group(1), m.group(2), verdict(abs(float(m.group(2))) < 0.1)))
m = re.search(r"vanished line: ([0-9.]+)%", read("lines.txt"))
if m:
    add("| idle zorp waiting for a line that went away | %s%% of one core | under 2%% | %s |" % (m.group(1), verdict(float(m.group(1)) < 2)))
disp = read("displays.txt")
m = re.search(r"^window .*?receiving at 115200 baud ([0-9.]+)% of one core; idle ([0-9.]+)%", disp, re.M)
if m:
    add("| zorp receiving the demo at 115200 baud, window on Xvfb (software drawing) | %s%% of one core; idle %s%% | at most 10%%; idle under 1%% | %s |"
        % (m.group(1), m.group(2), verdict(float(m.group(1)) <= 10 and float(m.group(2)) < 1)))
m = re.search(r"^window \(.*?peak memory ([0-9.]+) MiB", disp, re.M)
if m:
    add("| peak memory, the same window (no graphics card) | %s MiB | at most 20 MiB | %s |"
        % (m.group(1), verdict(float(m.group(1)) <= 20)))
m = re.search(r"^window, scroll-back filled \(([0-9]+) lines.*?peak memory ([0-9.]+) MiB; ([0-9.]+) MiB before", disp, re.M)
if m:
    add("| peak memory, the window once its scroll-back (10,000 cell rows) is full: %s lines through a FIFO | %s MiB (%s MiB before the first byte) | at most 20 MiB | %s |"
        % (m.group(1), m.group(2), m.group(3), verdict(float(m.group(2)) <= 20)))
for m in re.finditer(r"^terminal, (.*?) \(([0-9]+ x [0-9]+)\): receiving at 115200 baud ([0-9.]+)% of one core, ([0-9.]+) KB/s to the terminal, ([0-9.]+) bytes a byte received; idle ([0-9.]+)%", disp, re.M):
    name, size, busy, kbs, per, idle_t = m.groups()
    limit = 10 if name == "cell mode" else 40
    add("| the same, terminal display, %s at %s | %s%% of one core, %s KB/s to the terminal, %s bytes a byte received; idle %s%% | at most 5%%, at most %d bytes a byte; idle under 1%% | %s |"
        % (name, size, busy, kbs, per, idle_t, limit, verdict(float(busy) <= 5 and float(per) <= limit and float(idle_t) < 1)))
if load:
    m = re.search(r"([0-9]+) bytes in ([0-9.]+) s: ([0-9]+) bytes/s", load)
    ok = "FAILED" not in load and "PASSED" in load
    add("| a minute at 115200 baud through a pseudo-terminal | %s bytes in %s s (%s bytes/s), log exact | nothing lost | %s |"
        % (m.group(1), m.group(2), m.group(3), verdict(ok)))
    add("| XON/XOFF, emulator held 25 times | one halt and one resume per fill, log exact | nothing lost | %s |" % verdict(ok))
# The corpus (bench/corpus.py), a row a log: the PNG's pixel data against zlib's fastest
# level on the same rows, the PDF against 049ec6b's plus its text (given PDF_BASELINE) and
# its time against a baseline build's (given one).
corpus = [m.groupdict() for m in re.finditer(
    r"^corpus (?P<log>\w+): png pixel data (?P<png>\d+) bytes, size (?P<size>[0-9.]+) of level 1's (?P<l1>\d+), "
    r"compression time (?P<ctime>[0-9.]+) of level 1's, rows (?P<rows>[^;]+); png (?P<pngs>[0-9.]+) s; "
    r"pdf (?P<pdf>\d+) bytes, (?P<pdfs>[0-9.]+) s(?:, size (?P<budget>[0-9.]+) of 049ec6b's (?P<old>\d+) plus its text (?P<text>\d+))?"
    r"(?:, time (?P<pdftime>[0-9.]+) of the baseline's)?", paper_text, re.M)]
if corpus:
    add("")
    add("### zorppaper on the corpus")
    add("")
    add("| log | PNG pixel data | against level 1: size, compression time | PNG run | PDF | against 049ec6b's PDF plus its text at level 9 | PDF time against the baseline |")
    add("|---|---|---|---|---|---|---|")
    for c in corpus:
        add("| %s | %s bytes | %s, %s%s | %s s | %s bytes, %s s | %s | %s |" % (
            c["log"], format(int(c["png"]), ","), c["size"], c["ctime"], "" if c["rows"] == "the same" else ", rows DIFFERENT",
            c["pngs"], format(int(c["pdf"]), ","), c["pdfs"],
            "%s (%s + %s bytes)" % (c["budget"], format(int(c["old"]), ","), format(int(c["text"]), ",")) if c["budget"] else "(no PDF_BASELINE)",
            c["pdftime"] or "(no baseline)"))
    whole = sum(int(c["png"]) for c in corpus) / sum(int(c["l1"]) for c in corpus)
    worst = max(float(c["size"]) for c in corpus)
    slowest = max(float(c["ctime"]) for c in corpus)
    add("")
    add("PNG: %.3f of level 1's bytes on the corpus as a whole, %.3f on the log where it is largest, compression time at most %.2f of level 1's: %s (never larger, at least 10%% smaller as a whole, no slower, the same rows)."
        % (whole, worst, slowest, verdict(whole <= 0.9 and worst <= 1 and slowest <= 1 and all(c["rows"] == "the same" for c in corpus))))
    if all(c["budget"] for c in corpus):
        over = [c["log"] for c in corpus if float(c["budget"]) > 1]
        add("PDF: no larger than 049ec6b's plus its text on every log: %s%s." % (verdict(not over), " (larger on %s)" % ", ".join(over) if over else ""))
add("")
about = open(os.path.join(os.path.dirname(os.path.abspath(target)), "..", "bench", "about.md")).read()
for line in about.splitlines():
    if not line.startswith("<!--"):
        add(line)
add("")
add("## Output")
add("")
add("```")
for name in ("emulator.txt", "idle.txt", "print.txt", "paper.txt", "memory.txt", "lines.txt", "displays.txt"):
    add(read(name).strip())
if load:
    add("\n".join(l for l in load.splitlines() if re.search(r"bytes/s|OK|PASSED|FAILED", l)))
add("```")
open(target, "w").write("\n".join(lines) + "\n")
print("written:", target)
PY
