#!/usr/bin/env python3
"""Makes the corpus of printout logs that zorppaper's compression is chosen and measured on.

    corpus.py OUTDIR [MB]      writes NAME.log for every kind below, each about MB
                               megabytes of log (2 by default)

Each kind is a printout a calculator owner keeps, as the emulator logs it (the samples'
log form: printable bytes, named and octal codes, graphics blocks as ESC "(Gfx)" and hex):
- demo: the demo sample over and over;
- sample: the text sample over and over;
- line: one text line over and over;
- text: lines of words and numbers, each different, a quarter of them empty;
- plot: plots of 4 to 10 rows, each different;
- sessions: one program run again and again, a few text lines and a plotted row each, its
  plots and numbers changing from one run to the next among a few values;
- results: calculator sessions, each a few text lines and a plotted row, every plot and
  number different;
- listing: program listings, indented, with varied names and numbers;
- stack: stack dumps, levels 1 to 8 right-aligned, varied objects;
- random: a random stream of printer bytes (text, symbols, graphics blocks, line ends).
The same seed every time, so the corpus is the same on every machine.
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "samples"))
import mksamples  # noqa: E402

LINE_DOTS = mksamples.LINE_DOTS
CRLF = b"\r\n"
WORDS = ("SIN COS TAN LN EXP SQRT X Y Z STO RCL ENTER DROP SWAP SUM MEAN SDEV INTEG PLOT "
         "RESULT TOTAL ERROR {A B} [1 2 3] 'X^2+1' Circle r= Area Volume").split()


def text(line):
    """A text line's log form, cut to the printer's line."""
    return mksamples.log_form(mksamples.encode(line)[: mksamples.LINE_CHARS] + CRLF)


def graphics(columns):
    return mksamples.log_form(mksamples.graphics_line(columns))


def curve_rows(r, rows):
    """A function's graph, rows x 8 dots high, with an axis and ticks: the block of each row."""
    height = 8 * rows
    a, f, p = r.uniform(0.3, 1), r.uniform(0.02, 0.3), r.uniform(0, 6.3)
    damp = r.uniform(0, 0.02)
    axis = height // 2
    dots = [[False] * LINE_DOTS for _ in range(height)]
    for x in range(LINE_DOTS):
        dots[axis][x] = True
        if x % 10 == 0 and axis + 1 < height:
            dots[axis - 1][x] = dots[axis + 1][x] = True
    for y in range(height):
        dots[y][0] = True
    previous = None
    for x in range(LINE_DOTS):
        v = a * math.sin(f * x + p) * math.exp(-damp * x)
        y = min(height - 1, max(0, axis - int(round(v * (axis - 1)))))
        lo, hi = (y, y) if previous is None else (min(y, previous), max(y, previous))
        for yy in range(lo, hi + 1):
            dots[yy][x] = True
        previous = y
    out = []
    for row in range(rows):
        out.append([sum(1 << b for b in range(8) if dots[row * 8 + b][x]) for x in range(LINE_DOTS)])
    return out


def number(r):
    k = r.randint(0, 3)
    if k == 0:
        return "%.11g" % r.uniform(-1e6, 1e6)
    if k == 1:
        return "%d" % r.randint(-9999, 99999)
    if k == 2:
        return "%.4f" % r.uniform(-10, 10)
    return "%.6E" % r.uniform(-1e-9, 1e12)


def kind_demo(r):
    return open(SAMPLES_DIR + "/demo.log", "rb").read() + CRLF


def kind_sample(r):
    return open(SAMPLES_DIR + "/text.log", "rb").read() + CRLF


def kind_line(r):
    return text("A=π·r²=19.6349540849")


def kind_text(r):
    k = r.randint(0, 3)
    if k == 0:
        line = "%d: %.11g" % (r.randint(1, 9), r.uniform(-1e6, 1e6))
    elif k == 1:
        line = " ".join(r.choice(WORDS) for _ in range(r.randint(1, 8)))
    elif k == 2:
        line = "%s=%.*f" % (r.choice("XYZABT"), r.randint(0, 9), r.uniform(-100, 100))
    else:
        line = ""
    return text(line)


def kind_plot(r):
    out = [text("PLOT %d" % r.randint(1, 999))]
    out += [graphics(c) for c in curve_rows(r, r.randint(4, 10))]
    return b"".join(out)


def kind_sessions(r):
    """The same program run again and again with other parameters: its title and labels
    the same each time, its parameters, plot and results from a few values."""
    a, b = r.choice((0.5, 1, 2)), r.choice((1, 2, 3))
    rows = curve_rows(random.Random("%s %s" % (a, b)), 1)
    out = [text("Y=A·SIN(B·X)"), text("X: 0 to 6π"), text("A=%g  B=%g" % (a, b))]
    out += [graphics(c) for c in rows]
    out.append(text("MAX=%.9f" % (a * (1 - 0.01 * b))))
    out.append(text("RUN %d" % r.randint(1, 40)))
    out.append(CRLF)
    return b"".join(out)


def kind_results(r):
    f = r.choice(("SIN(X)", "COS(X)", "X^2-2", "EXP(-X)", "SIN(X)*X", "LN(X+1)"))
    lo, hi = r.randint(-10, 0), r.randint(1, 10)
    out = [text("Y=%s" % f), text("X: %d to %d" % (lo, hi)), text("ROOT: %s" % number(r)),
           text("EXTR: %s" % number(r))]
    out += [graphics(c) for c in curve_rows(r, 1)]
    out.append(text("AREA=%s" % number(r)))
    out.append(CRLF)
    return b"".join(out)


def kind_listing(r):
    names = ["P%d" % r.randint(1, 99), r.choice(("AREA", "SOLVE", "FIT", "LOOP", "TABLE", "GRAPH"))]
    out = [text("%s:" % r.choice(names))]
    out.append(text("«"))
    depth = 1
    for _ in range(r.randint(4, 20)):
        k = r.randint(0, 6)
        if k == 0 and depth < 4:
            line, depth = "IF %s %s > THEN" % (r.choice("XYZN"), number(r)[:8]), depth + 1
        elif k == 1 and depth > 1:
            line, depth = "END", depth - 1
        elif k == 2:
            line = "1 %d FOR I" % r.randint(2, 500)
        elif k == 3:
            line = "'%s' STO" % r.choice(("A", "B", "SUM", "N", "X0", "TOL"))
        elif k == 4:
            line = "%s %s" % (number(r)[:10], r.choice(("+", "-", "*", "/", "^", "SWAP", "DUP")))
        else:
            line = " ".join(r.choice(WORDS) for _ in range(r.randint(1, 4)))
        out.append(text("  " * depth + line))
    out.append(text("»"))
    out.append(CRLF)
    return b"".join(out)


def kind_stack(r):
    out = []
    for level in range(r.randint(3, 8), 0, -1):
        k = r.randint(0, 4)
        if k == 0:
            obj = number(r)
        elif k == 1:
            obj = "(%s,%s)" % (number(r)[:8], number(r)[:8])
        elif k == 2:
            obj = "[ %s ]" % " ".join("%d." % r.randint(0, 99) for _ in range(r.randint(1, 4)))
        elif k == 3:
            obj = "'%s'" % r.choice(("√(X²+Y²)", "π*r^2", "SIN(X)", "X+1", "A*B"))
        else:
            obj = '"%s"' % r.choice(WORDS)
        out.append(text(mksamples.right(level, obj[:20])))
    out.append(CRLF)
    return b"".join(out)


def kind_random(r):
    """Random printer bytes: mostly text characters (any the printer has), now and then a line
    end or a graphics block of random columns."""
    out = bytearray()
    for _ in range(r.randint(1, 30)):
        k = r.random()
        if k < 0.05:
            out += bytes([27, r.randint(1, 255)])
            out += bytes(r.randrange(256) for _ in range(out[-1]))
        elif k < 0.2:
            out += CRLF
        else:
            c = r.randrange(256)
            out.append(c if c not in (10, 13, 27) else 32)
    return mksamples.log_form(bytes(out))


KINDS = [(name[5:], make) for name, make in sorted(globals().items()) if name.startswith("kind_")]
SAMPLES_DIR = ""


def main(argv):
    global SAMPLES_DIR
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    outdir = argv[1]
    size = int(float(argv[2] if len(argv) == 3 else 2) * 1000 * 1000)
    SAMPLES_DIR = os.path.join(outdir, "samples")
    os.makedirs(outdir, exist_ok=True)
    mksamples.write_samples(SAMPLES_DIR)
    for name, make in KINDS:
        r = random.Random(name)
        parts, n = [], 0
        while n < size:
            b = make(r)
            parts.append(b)
            n += len(b)
        with open(os.path.join(outdir, name + ".log"), "wb") as f:
            f.write(b"".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
