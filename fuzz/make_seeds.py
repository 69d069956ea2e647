#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into corpus/emulator and
corpus/viewer, corpus/paper and corpus/commandline (the cases that matter most for each), and, given a directory
of samples made by tools/samples/mksamples.py, their streams and logs too.

    make_seeds.py                 the hand-made seeds, into corpus/
    make_seeds.py SAMPLES OUTDIR  the samples as seeds, into OUTDIR/emulator, viewer and paper

Each input starts with the settings byte described in runs.h.
"""
import os
import sys

ESC = b"\x1b"
HERE = os.path.dirname(os.path.abspath(__file__))

# Emulator settings byte: bit 0 COM2, bits 1-2 flow (1 RTS/CTS, 2 XON/XOFF), bit 3 bursts.
COM1, COM2, RTSCTS, XONXOFF, BURSTS = 0, 1, 2, 4, 8

EMULATOR = {
    "text": bytes([COM1]) + b"HP82240 test\r\n" + bytes([0x0C, 0xF7, 0x86, 0x8D, 0x5C]) + b"\r\n",
    "block": bytes([COM1]) + ESC + bytes([3, 0x01, 0x80, 0xFF]) + b"\r\n",
    "block_of_six": bytes([COM1]) + ESC + bytes([6]) + bytes(range(1, 7)) + b"A\r\n",
    "block_of_256": bytes([COM1]) + ESC + b"\x00" + bytes(range(256)) + b"\r\n",
    "wide_block_at_column_50": bytes([COM1]) + b"x" * 49 + ESC + bytes([166]) + bytes([0xFF] * 166) + b"Z\r\n",
    "escape_as_count": bytes([COM1]) + ESC + ESC + bytes(range(27)),
    "every_byte": bytes([COM2]) + bytes(b for b in range(256) if b != 27) + b"\r\n",
    "cut_block": bytes([COM1]) + ESC + bytes([16, 1, 2, 3]),
    "blocks_past_the_edge": bytes([COM1]) + (ESC + b"\x00" + bytes([0x55] * 256)) * 12 + b"\n" * 3,
    "scrolling": bytes([COM1]) + b"line\n" * 60,
    "xonxoff_bursts": bytes([XONXOFF | BURSTS]) + b"0123456789abcdef\r\n" * 440,
    "rtscts_bursts": bytes([COM2 | RTSCTS | BURSTS]) + (ESC + bytes([166]) + bytes(range(166)) + b"\r\n") * 45,
}

# Viewer settings byte: bits 0-2 printer (1 /P, 2 /24, 3 /24T, 4 /24G), bits 3-4 key
# (1 Enter, 2 F1, 3 ALT-X).
P9, P24, P24T, P24G = 1, 2, 3, 4
ENTER, F1, ALTX = 8, 16, 24


def lines(n, text="line"):
    return b"".join(b"%s %d\r\n" % (text.encode(), i) for i in range(n))


VIEWER = {
    "text": bytes([P9]) + b"HELLO\r\n",
    "block": bytes([P24]) + ESC + b"(Gfx)03" + b"0180FF" + b"\r\n",
    "codes": bytes([P24T]) + rb"\Gs\GS\gs\340\377\012\033(Gfx)0100\123\9ab\ab\->" + b"\r\n",
    "block_of_256": bytes([P24G]) + ESC + b"(Gfx)00" + b"A5" * 256 + b"\r\n",
    "lower_case_digits": bytes([P9]) + ESC + b"(Gfx)ff" + b"0x" * 239,
    "cut_block": bytes([P9]) + ESC + b"(Gfx)A6" + b"0",
    "pages_by_enter": bytes([P9 | ENTER]) + lines(60),
    "quit_at_a_stop": bytes([P24 | ALTX]) + lines(60),
    "long_lines_and_f1": bytes([P9 | F1]) + lines(30) + b"w" * 60 + b"\r\n" + lines(30),
    "empty": bytes([P9]),
    "ctrl_z": bytes([0]) + b"AB\x1aCD",
    "blocks_side_by_side": bytes([P24G]) + (ESC + b"(Gfx)A6" + b"FF" * 166) * 3 + b"\r\n",
}


# zorppaper settings byte: bits 0-3 outputs (1 PNG, 2 PDF, 4 text, 8 printer; 0 all),
# bits 4-5 form (16 24, 32 24T, 48 24G) or without the printer 16 --roll, bit 6 screen
# colours, bit 7 --no-graphics.
PNG, PDF, TEXT, PRINT = 1, 2, 4, 8
FORM24, FORM24T, FORM24G, COLOURS, NOGRAPHICS = 16, 32, 48, 64, 128
ROLL = 16

# A log zorp wrote for expanded and underlined print: the printer's codes in a block.
RECEIPT = (
    ESC + b"(Gfx)FF1BFD524543454950541BFC0D0A1BFB4974656D1BFA2020202020202020507269636"
    b"50D0A5465612020202020202020202020202020322E35300D0A1BFB1BFD53554D20322E35301BF"
    b"A1BFC0D0A")

PAPER = {
    "text": bytes([0]) + b"HELLO\r\n",
    "block": bytes([FORM24]) + ESC + b"(Gfx)03" + b"0180FF" + b"\r\n",
    "codes": bytes([TEXT | NOGRAPHICS]) + rb"\Gs\GS\gs\340\377\012\033(Gfx)0100\123\9ab\ab\->" + b"\r\n",
    "block_of_256": bytes([PNG | PRINT | FORM24G]) + ESC + b"(Gfx)00" + b"A5" * 256 + b"\r\n",
    "past_the_last_row": bytes([TEXT | PNG | COLOURS]) + lines(23) + b"x" * 39 + ESC + b"(Gfx)00" + b"FF" * 256 + b"\r\n" + lines(30, "after"),
    "cut_block": bytes([FORM24T]) + ESC + b"(Gfx)A6" + b"0",
    "only_line_ends": bytes([0]) + b"\r\n" * 3,
    "empty": bytes([0]),
    "ctrl_z": bytes([TEXT]) + b"AB\x1aCD",
    "pages": bytes([PDF]) + lines(130),
    "roll": bytes([PNG | PDF | TEXT | ROLL]) + RECEIPT,
    "roll_lines": bytes([PNG | TEXT | COLOURS | ROLL]) + lines(30) + b"w" * 60 + b"\r\n",
}

# Command-line settings byte: 0 zorppaper's options, 1 a line form, 2 zorp's command
# line; then the words, split at NUL bytes.
def words(which, *ws):
    return bytes([which]) + b"\0".join(ws)


COMMANDLINE = {
    "paper_all": words(0, b"--png", b"a.png", b"--pdf", b"a.pdf", b"--text", b"-", b"--print", b"p", b"--form", b"24T", b"LOG"),
    "paper_scale": words(0, b"--scale", b"16", b"--screen-colours", b"--png", b"x", b"LOG"),
    "paper_same_file": words(0, b"--png", b"./x", b"--text", b"x", b"LOG"),
    "paper_missing_value": words(0, b"LOG", b"--png"),
    "paper_help": words(0, b"--bogus", b"-h"),
    "paper_paper": words(0, b"--paper", b"letter", b"--pdf", b"a.pdf", b"--no-graphics", b"LOG"),
    "line_device": words(1, b"/dev/ttyUSB0"),
    "line_pty": words(1, b"pty"),
    "line_udp": words(1, b"udp:5025"),
    "line_tcp_v6": words(1, b"tcp:[::1]:5025"),
    "line_listen": words(1, b"tcp-listen:0.0.0.0:5025"),
    "line_bad_port": words(1, b"tcp:host:0"),
    "zorp_line": words(2, b"tcp:localhost:7000"),
    "zorp_two": words(2, b"pty", b"x"),
    "zorp_version": words(2, b"--version"),
}


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) == 3:
        samples, out = sys.argv[1], sys.argv[2]
        emulator, viewer, paper = {}, {}, {}
        for name in sorted(os.listdir(samples)):
            base, ext = os.path.splitext(name)
            with open(os.path.join(samples, name), "rb") as f:
                data = f.read()
            if ext == ".bin":
                emulator["sample_" + base] = bytes([COM1]) + data
            elif ext == ".log":
                viewer["sample_" + base] = bytes([P9]) + data
                paper["sample_" + base] = bytes([0]) + data
        write(os.path.join(out, "emulator"), emulator)
        write(os.path.join(out, "viewer"), viewer)
        write(os.path.join(out, "paper"), paper)
        return
    write(os.path.join(HERE, "corpus", "emulator"), EMULATOR)
    write(os.path.join(HERE, "corpus", "viewer"), VIEWER)
    write(os.path.join(HERE, "corpus", "paper"), PAPER)
    write(os.path.join(HERE, "corpus", "commandline"), COMMANDLINE)


if __name__ == "__main__":
    main()
