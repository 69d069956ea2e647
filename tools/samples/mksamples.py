#!/usr/bin/env python3
"""Makes the sample printouts: the byte streams a calculator sends to the printer.

    mksamples.py OUTDIR          writes NAME.bin (the stream) and NAME.log (the log the
                                 emulator writes when it receives that stream) for every
                                 sample, and demo.bin / demo.log: all of them in a row
    mksamples.py --log FILE      prints the expected log of any stream FILE

The stream is what the printer understands: text bytes in its character set (128-159
the calculator symbols, 160-255 Latin-1), CR LF line ends, and ESC n d1..dn for a
graphics block of n dot columns (n = 0 means 256), each data byte one 8-dot column with
bit 0 at the top. A printer line is 166 dots: 24 characters of text.

Standard library only.
"""
import math
import os
import sys

LINE_DOTS = 166
LINE_CHARS = 24
ESC = 27
CRLF = b"\r\n"

# The calculator symbols of the printer's character set, written as Unicode here so the
# samples read naturally; every other character below 256 is Latin-1 and stays as it is.
SYMBOLS = {
    "∠": 128, "x̄": 129, "∇": 130, "√": 131, "∫": 132, "Σ": 133, "▶": 134, "π": 135,
    "∂": 136, "≤": 137, "≥": 138, "≠": 139, "α": 140, "→": 141, "←": 142, "↓": 143,
    "↑": 144, "γ": 145, "δ": 146, "ε": 147, "η": 148, "θ": 149, "λ": 150, "ρ": 151,
    "σ": 152, "τ": 153, "ω": 154, "Δ": 155, "Π": 156, "Ω": 157, "■": 158, "∞": 159,
}


def encode(text):
    """The printer bytes of a line of text, without its line end."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i : i + 2] in SYMBOLS:  # x̄ is two code points
            out.append(SYMBOLS[text[i : i + 2]])
            i += 2
            continue
        ch = text[i]
        code = SYMBOLS.get(ch, ord(ch))
        if code > 255 or code in (10, 13, ESC):
            raise ValueError("not a printer character: %r" % ch)
        out.append(code)
        i += 1
    return bytes(out)


def text_line(text):
    data = encode(text)
    if len(data) > LINE_CHARS:
        raise ValueError("longer than a printer line: %r" % text)
    return data + CRLF


def graphics_line(columns):
    """One graphics block of dot columns (bit 0 at the top) as a whole printer line."""
    if not 0 < len(columns) <= LINE_DOTS:
        raise ValueError("a graphics line holds 1 to %d columns" % LINE_DOTS)
    return bytes([ESC, len(columns) % 256]) + bytes(columns) + CRLF


def right(level, obj):
    """A stack level as the calculator prints it: the number left, the object right."""
    head = "%d:" % level
    return head + obj.rjust(LINE_CHARS - len(head))


def sample_text():
    lines = [
        "Circle, r=2.5:",
        "A=π·r²=19.6349540849",
        "√(3²+4²)=5",
        "Σ(k,1,10,k)=55",
        "x̄=4.2  σ=1.30384048104",
        "∫(0,π,SIN(X),X)=2",
        "5_ft→1.524_m",
        "α≤ε  Δt≥0  ω≠0  ∞",
        "25°C  12µF  «DUP»  ÷ ×",
    ]
    return b"".join(text_line(t) for t in lines)


def sample_stack():
    lines = [
        right(5, "'√(X²+Y²)'"),
        right(4, "(3.,4.)"),
        right(3, "[ 1. 2. 3. ]"),
        right(2, "« → r 'π*r^2' »"),
        right(1, "3.14159265359"),
    ]
    return b"".join(text_line(t) for t in lines)


def plot_columns(rows=8):
    """SIN(X)·EXP(-X/8) from 0 to 6π: axes with ticks, the curve joined column to column."""
    height = rows * 8
    dots = [[False] * LINE_DOTS for _ in range(height)]
    axis = height // 2
    for x in range(LINE_DOTS):
        dots[axis][x] = True
        if x % 10 == 0:  # a tick every 10 columns
            dots[axis - 1][x] = dots[axis + 1][x] = True
    for y in range(height):
        dots[y][0] = True
    previous = None
    for x in range(LINE_DOTS):
        t = 6 * math.pi * x / (LINE_DOTS - 1)
        value = math.sin(t) * math.exp(-t / 8)
        y = axis - int(round(value * (axis - 2)))
        low, high = (y, y) if previous is None else (min(y, previous), max(y, previous))
        for yy in range(low, high + 1):
            dots[yy][x] = True
        previous = y
    blocks = []
    for row in range(rows):
        columns = []
        for x in range(LINE_DOTS):
            byte = 0
            for bit in range(8):
                if dots[row * 8 + bit][x]:
                    byte |= 1 << bit
            columns.append(byte)
        blocks.append(columns)
    return blocks


def sample_plot():
    head = text_line("Y=SIN(X)·EXP(-X/8)") + text_line("X: 0 to 6π")
    return head + b"".join(graphics_line(columns) for columns in plot_columns())


def sample_charset():
    out = bytearray()
    for first in range(32, 256, 16):
        out += ("%03d " % first).encode() + bytes(range(first, first + 16)) + CRLF
    return bytes(out)


SAMPLES = [
    ("text", sample_text),
    ("stack", sample_stack),
    ("plot", sample_plot),
    ("charset", sample_charset),
]

# The log forms of the bytes that are neither printable nor a line end.
NAMED = {
    128: "\\<)", 129: "\\x-", 130: "\\.V", 131: "\\v/", 132: "\\.S", 133: "\\GS",
    134: "\\|>", 135: "\\pi", 136: "\\.d", 137: "\\<=", 138: "\\>=", 139: "\\=/",
    140: "\\Ga", 141: "\\->", 142: "\\<-", 143: "\\|v", 144: "\\|^", 145: "\\Gg",
    146: "\\Gd", 147: "\\Ge", 148: "\\Gn", 149: "\\Gh", 150: "\\Gl", 151: "\\Gr",
    152: "\\Gs", 153: "\\Gt", 154: "\\Gw", 155: "\\GD", 156: "\\PI", 157: "\\GW",
    158: "\\[]", 159: "\\oo", 171: "\\<<", 176: "\\^o", 181: "\\Gm", 187: "\\>>",
    215: "\\.x", 216: "\\O/", 223: "\\Gb", 247: "\\:-",
}


def log_form(stream):
    """The log the emulator writes on receiving `stream`: printable bytes, CR and LF as
    they are, the named and octal codes for the others, and each graphics block as ESC
    "(Gfx)" and upper-case hex digits of its count and data."""
    out = bytearray()
    i = 0
    while i < len(stream):
        b = stream[i]
        i += 1
        if b == ESC:
            out.append(ESC)
            out += b"(Gfx)"
            if i >= len(stream):
                break  # the count has not arrived
            count = stream[i]
            i += 1
            block = stream[i : i + (count or 256)]
            i += len(block)
            out += bytes([count, *block]).hex().upper().encode()
        elif 32 <= b <= 126 or b in (10, 13):
            out.append(b)
        elif b in NAMED:
            out += NAMED[b].encode()
        else:
            out += b"\\%03o" % b
    return bytes(out)


def write_samples(outdir):
    os.makedirs(outdir, exist_ok=True)
    streams = []
    for name, make in SAMPLES:
        stream = make()
        streams.append(stream)
        for suffix, content in ((".bin", stream), (".log", log_form(stream))):
            with open(os.path.join(outdir, name + suffix), "wb") as f:
                f.write(content)
    demo = CRLF.join(streams)  # an empty line between the printouts
    for suffix, content in ((".bin", demo), (".log", log_form(demo))):
        with open(os.path.join(outdir, "demo" + suffix), "wb") as f:
            f.write(content)


def main(argv):
    if len(argv) == 3 and argv[1] == "--log":
        with open(argv[2], "rb") as f:
            sys.stdout.buffer.write(log_form(f.read()))
        return 0
    if len(argv) == 2 and not argv[1].startswith("-"):
        write_samples(argv[1])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
