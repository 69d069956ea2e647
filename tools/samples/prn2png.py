#!/usr/bin/env python3
"""Draws an ESC/P printer file, as the viewer prints it, into a PNG picture of the paper.

    prn2png.py [--pins 9|24] [--dpi N] PRINTFILE PNGFILE

Understood: ESC L and ESC * bit images (8-dot: one byte a column; 24-dot: three bytes
a column, top pins first; the most significant bit of each byte on top), ESC A n line
spacing (n/72 inch on a 9-pin printer, n/60 inch on a 24-pin one), CR and LF. Any other
printable byte moves on by a tenth of an inch, ESC @ is a reset, other ESC commands are
skipped. The printer is a 24-pin one when the file holds a 24-dot image, else a 9-pin
one, unless --pins says. The picture is black on white at N dots an inch (default 180,
a divisor of 360), in shades of grey where dots are smaller than a picture pixel.

Standard library only.
"""
import struct
import sys
import zlib

ESC = 27
UNIT = 360  # the drawing grid: every printer step below is a whole number of these
MARGIN = UNIT // 10

# ESC * modes: (bytes a column, columns an inch).
BIT_IMAGE_MODES = {
    0: (1, 60), 1: (1, 120), 2: (1, 120), 3: (1, 240), 4: (1, 80), 6: (1, 90),
    32: (3, 60), 33: (3, 120), 38: (3, 90), 39: (3, 180), 40: (3, 360),
}


def uses_24_dots(data):
    i = 0
    while True:
        i = data.find(b"\x1b*", i)
        if i < 0 or i + 2 >= len(data):
            return False
        if data[i + 2] >= 32:
            return True
        i += 2


def render(data, pins=None):
    """The dots of the page: a set of (x, y) cells of the 360-a-inch grid, and its size."""
    if pins is None:
        pins = 24 if uses_24_dots(data) else 9
    line_unit = UNIT // (60 if pins == 24 else 72)  # one ESC A step
    dot8 = UNIT // (60 if pins == 24 else 72)  # an 8-dot image's dot height
    spacing = UNIT // 6  # the power-on line spacing
    x = y = 0
    width = height = 0
    dots = set()
    i = 0

    def image(count, per_column, density):
        nonlocal x, width, height
        step = UNIT // density
        dot = dot8 if per_column == 1 else UNIT // 180
        for column in range(count):
            cells = data[i + column * per_column : i + (column + 1) * per_column]
            bits = int.from_bytes(cells.ljust(per_column, b"\0"), "big")
            rows = 8 * per_column
            for row in range(rows):
                if bits >> (rows - 1 - row) & 1:
                    for dy in range(dot):
                        for dx in range(step):
                            dots.add((x + dx, y + row * dot + dy))
            x += step
        width = max(width, x)
        height = max(height, y + 8 * per_column * dot)

    while i < len(data):
        b = data[i]
        i += 1
        if b == ESC and i < len(data):
            command = data[i]
            i += 1
            if command == ord("L") and i + 1 < len(data):
                count = data[i] | data[i + 1] << 8
                i += 2
                image(count, 1, 120)
                i += count
            elif command == ord("*") and i + 2 < len(data):
                mode, count = data[i], data[i + 1] | data[i + 2] << 8
                i += 3
                per_column, density = BIT_IMAGE_MODES.get(mode, (1, 60))
                image(count, per_column, density)
                i += count * per_column
            elif command == ord("A") and i < len(data):
                spacing = data[i] * line_unit
                i += 1
            elif command == ord("@"):
                spacing = UNIT // 6
            else:
                i += 1  # a one-byte argument, as most short ESC/P commands have
        elif b == 13:
            x = 0
        elif b == 10:
            y += spacing
        elif b == 12:
            y += spacing
        elif b >= 32:
            x += UNIT // 10
            width = max(width, x)
    return dots, width, max(height, y)


def write_png(path, width, height, rows):
    """An 8-bit greyscale PNG from `rows`, each `width` bytes, 0 black to 255 white."""
    def chunk(kind, body):
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

    raw = b"".join(b"\0" + bytes(row) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def picture(dots, width, height, dpi):
    """Rows of grey levels at `dpi`: each pixel the share of white in its square."""
    k = UNIT // dpi
    w = (width + 2 * MARGIN + k - 1) // k
    h = (height + 2 * MARGIN + k - 1) // k
    ink = [[0] * w for _ in range(h)]
    for x, y in dots:
        ink[(y + MARGIN) // k][(x + MARGIN) // k] += 1
    full = k * k
    return w, h, [[255 - 255 * min(n, full) // full for n in row] for row in ink]


def main(argv):
    args = argv[1:]
    pins, dpi = None, 180
    try:
        while args and args[0].startswith("--"):
            option, value = args[0], args[1]
            args = args[2:]
            if option == "--pins" and value in ("9", "24"):
                pins = int(value)
            elif option == "--dpi" and value.isdigit() and int(value) > 0 and UNIT % int(value) == 0:
                dpi = int(value)
            else:
                raise ValueError(option)
        source, target = args
    except (ValueError, IndexError):
        sys.stderr.write(__doc__)
        return 2
    with open(source, "rb") as f:
        data = f.read()
    w, h, rows = picture(*render(data, pins), dpi)
    write_png(target, w, h, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
