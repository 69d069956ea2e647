#!/usr/bin/env python3
"""prn2png: where the dots of the viewer's printer commands land, and the PNG it writes."""
import os
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.environ.get("ZORP_SAMPLE_TOOLS", os.path.join(os.path.dirname(__file__), "../../tools/samples")))
import prn2png  # noqa: E402

ESC = b"\x1b"


def box(x0, y0, w, h):
    return {(x, y) for x in range(x0, x0 + w) for y in range(y0, y0 + h)}


class Render(unittest.TestCase):
    # On the 360-a-inch grid: 8-dot columns 1/120 inch wide (3), dots 1/72 inch tall on a
    # 9-pin printer (5) and 1/60 on a 24-pin one (6); 24-dot dots 1/180 inch (2).
    CASES = [
        # name, printer bytes, pins (None: guessed), dots expected
        ("9-pin column, MSB on top", ESC + b"L\x02\x00\x80\x01", None,
         box(0, 0, 3, 5) | box(3, 35, 3, 5)),
        ("8-dot image on a 24-pin printer", ESC + b"L\x01\x00\x80", 24, box(0, 0, 3, 6)),
        ("24-pin column: three bytes, top first", ESC + b"*\x21\x02\x00\xe0\x00\x00\x00\x00\x07", None,
         box(0, 0, 3, 6) | box(3, 42, 3, 6)),
        ("ESC A 8 then CR LF, 9-pin: 8/72 inch down, back to the left",
         ESC + b"L\x01\x00\x80" + ESC + b"A\x08\r\n" + ESC + b"L\x01\x00\x80", None,
         box(0, 0, 3, 5) | box(0, 40, 3, 5)),
        ("ESC A 12 on a 24-pin printer: 12/60 inch", ESC + b"A\x0c\r\n" + ESC + b"*\x21\x01\x00\x80\x00\x00", None,
         box(0, 72, 3, 2)),
        ("LF alone keeps the column", ESC + b"L\x01\x00\x01" + ESC + b"A\x08\n" + ESC + b"L\x01\x00\x01", 9,
         box(0, 35, 3, 5) | box(3, 75, 3, 5)),
    ]

    def test_dots(self):
        for name, data, pins, expected in self.CASES:
            with self.subTest(name):
                dots, _, _ = prn2png.render(data, pins)
                self.assertEqual(dots, expected)

    def test_png_black_dots_on_white(self):
        with tempfile.TemporaryDirectory() as tmp:
            prn, png = os.path.join(tmp, "p.prn"), os.path.join(tmp, "p.png")
            with open(prn, "wb") as f:
                f.write(ESC + b"L\x02\x00\x80\x00")
            self.assertEqual(prn2png.main(["prn2png", "--dpi", "360", prn, png]), 0)
            with open(png, "rb") as f:
                data = f.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", data[16:24])
        margin = prn2png.MARGIN
        self.assertEqual((width, height), (6 + 2 * margin, 40 + 2 * margin))
        start = data.index(b"IDAT") + 4
        length = struct.unpack(">I", data[start - 8 : start - 4])[0]
        raw = zlib.decompress(data[start : start + length])
        row = lambda y: raw[y * (width + 1) + 1 : (y + 1) * (width + 1)]  # noqa: E731
        self.assertEqual(row(margin)[margin : margin + 6], bytes([0, 0, 0, 255, 255, 255]))
        self.assertEqual(set(row(0)), {255})


if __name__ == "__main__":
    unittest.main()
