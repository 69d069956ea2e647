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
paper = {m.group(1): (float(m.group(2)), float(m.group(3)), float(m.group(4)))
         for m in re.finditer(r"paper (\w+): ([0-9.]+) MB/s \(([0-9.]+) s\), ([0-9.]+) MiB peak", read("paper.txt"))}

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
targets = {"text": 20, "png": 10}
for name, what in (("text", "UTF-8 transcript"), ("png", "PNG, scale 2"), ("pdf", "PDF, A4"), ("print", "9-pin printer bytes")):
    if name in paper:
        rate, seconds, mib = paper[name]
        goal = targets.get(name)
        add("| zorppaper, 10 MB log to the %s | %.1f MB/s (%.2f s), %.1f MiB peak | %s | %s |"
            % (what, rate, seconds, mib, "at least %d MB/s" % goal if goal else "as fast as it goes",
               verdict(rate >= goal) if goal else ""))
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
add("")
add("## How each is measured")
add("")
add("- Emulator throughput: `build-bench/emulator_bench` (Google Benchmark), median of 3. A 1 MiB")
add("  calculator session (lines of up to 24 characters, every fourth line a 166-column plot in the")
add("  `TextAndPlots` case) arrives on the simulated machine's COM1: each byte goes through the")
add("  UART model, the receive interrupt and the ring, and is logged to `ZORP.LOG` on disk and drawn")
add("  on the frame buffer; start-up and ALT-X are included. The host paces a real line at its bit")
add("  rate, so through a pseudo-terminal the built `zorp` runs at the line rate itself (see the load")
add("  run); this figure is how far the program's own code could go beyond it. `LineOnly` runs the")
add("  same text through a main loop that only takes each byte from the ring: what the simulated")
add("  machine's receive path alone costs, and so the most the whole program can reach in-process.")
add("- Idle CPU: `bench/idle_cpu.sh`: the built `zorp` on a pseudo-terminal, nothing arriving, nobody")
add("  typing, processor time from `/proc/PID/stat` over %d s." % (10 if quick else 30))
add("- Printing against cat: `bench/viewer/print_vs_cat.sh`: `yes ' ' | zorplog bench.log /Pout.prn [/24 | /24T | /24G]`")
add("  with `ZORP_VIDEO=none` (a space answers every page stop) against `cat out.prn > copy.prn` of its")
add("  output from the page cache, and `yes ' ' | zorplog bench.log` against `cat bench.log > copy.log`;")
add("  each time the median of five runs into new files. The log: 10 MiB of a calculator session, lines")
add("  of 24 characters with symbol codes and every fourth line a 166-column plot.")
add("- Peak memory: `bench/memory.sh`: `/usr/bin/time -v` (maximum resident set size) of `zorp` while")
add("  `zorpsend` sends it a sample session at 115200 baud 8N1 on its own pseudo-terminal, and of")
add("  `zorplog` printing a 10 MiB log, both with `ZORP_VIDEO=none`.")
add("- zorppaper: `bench/paper.sh`: the demo sample's log repeated to 10 MB, converted to each output")
add("  alone, best of 3 runs timed by `/usr/bin/time`, with its maximum resident set size. The memory")
add("  is the same for a log of any length: rows are handed on as they leave the screen.")
add("- Load: `bench/load.sh`: the load tests of `tests/faults` at full length (CI runs them for a few")
add("  seconds); the log is compared byte for byte with the one the simulated machine writes.")
add("")
add("- Host lines: `bench/lines.py`: the built `zorp` with `ZORP_VIDEO=none` at 115200 baud 8N1")
add("  (speed byte 11 in ZORP.DAT); 1 MB of text through a pseudo-terminal, a UDP line (1 KiB")
add("  datagrams) and a TCP line (a local server standing in for ser2net) at once, each timed until")
add("  the log holds it all and compared with what was sent; the pseudo-terminal's run, over a")
add("  minute, is the pacing error. Then 10 MB of text written flat out into a FIFO named as the")
add("  line (target: within a thousandth of the 115200-baud time, 0.87 s), and the idle CPU while")
add("  `zorp` waits for a pseudo-terminal line that went away.")
add("")
add("## Where the targets not met stand")
add("")
add("- In-process text: the `LineOnly` row is the simulated line alone, and so the most the program")
add("  can reach in-process: for every byte the machine takes a lock, runs the UART model, the")
add("  interrupt controller and the receive routine, and the main loop polls the ring. Logging and")
add("  drawing add about 30 ns a byte on top of it. 3,000 x needs that receive path made cheaper (no")
add("  lock per byte, received bytes taken into the UART and the routine in one step).")
add("- Printing and replaying: with the decoding, drawing and encoding done by table (perf, this")
add("  machine), about a sixth of a replay is the host answering the 4,300 page stops (a poll and a")
add("  read of the keys each), about a twelfth loading the window's libraries at start-up although")
add("  no display is used, and about a tenth the scroll (4 KiB moved per cell row, and the window")
add("  copied back every 48 rows). Answering page stops from keys already read and loading the")
add("  window's libraries only for the window would save about a quarter of the replay, taking the")
add("  9-pin print to about 6.5 x; the rest is the per-character path itself. The figures move by")
add("  a fifth from run to run on this shared machine.")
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
