#!/usr/bin/env python3
"""Makes the pictures in docs/img: zorp showing a short printout (text and a graphics
plot) in its window, and the same in the terminal display (Braille, 161 x 51) in an
xterm. Both run under Xvfb; the xterm picture needs Debian's xterm (only for this).

Usage: screenshots.py BUILD_DIR [OUTPUT_DIR]   (default OUTPUT_DIR: docs/img)"""

import math
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "display"))
import displaycheck as dc  # noqa: E402


def printout():
    """What a calculator might print: a few lines of text and a plot in two 8-dot bands."""
    text = (b"   12.5000 ENTER\r\n"
            b"    3.0000 *\r\n"
            b"   37.5000 ***\r\n"
            b"\r\n"
            b"  SIN(X), X = 0 ... 6 PI\r\n")
    columns = 240
    heights = [round(7.5 - 7.0 * math.sin(2 * math.pi * x / 80)) for x in range(columns)]
    bands = b""
    for band in range(2):
        data = bytes(sum(1 << (y - 8 * band) for y in {heights[x], 8} if 8 * band <= y < 8 * band + 8)
                     for x in range(columns))
        bands += b"\x1b" + bytes([columns]) + data + b"\r\n"
    return text + bands + b"\r\n  MEAN   = 4.2857\r\n  STDDEV = 1.9760\r\n"


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout


def window_picture(build, xvfb, out):
    scratch = dc.Scratch(build)
    env = dict(os.environ, DISPLAY=xvfb.display, ZORP_VIDEO="window", ZORP_COM1="pty")
    env.pop("WAYLAND_DISPLAY", None)
    err_path = scratch.path("err")
    with open(err_path, "wb") as err:
        zorp = subprocess.Popen([build.zorp], cwd=scratch.dir, env=env, stderr=err)
    try:
        com1 = dc.wait_for(lambda: dc.com1_path(open(err_path).read()), 10, "the COM1 line")
        window = dc.wait_for(lambda: xdotool(env, "search", "--name", "^zorp( - .*)?$").split(), 10, "the window")[0]
        dc.Sender(com1).send(printout())
        time.sleep(0.5)
        subprocess.run(["import", "-window", window, out], env=env, check=True)
        print(f"wrote {out}")
    finally:
        zorp.kill()
        zorp.wait()
        scratch.remove()


def terminal_picture(build, xvfb, out):
    if shutil.which("xterm") is None:
        print("no xterm: the terminal picture is not made")
        return
    scratch = dc.Scratch(build)
    env = dict(os.environ, DISPLAY=xvfb.display)
    script = (f"cd {scratch.dir}; ZORP_VIDEO=terminal ZORP_COM1=pty {build.zorp} 2>err; "
              "sleep 60")
    term = subprocess.Popen(["xterm", "-geometry", "161x51+0+0", "-fa", "DejaVu Sans Mono", "-fs", "8",
                             "-bg", "black", "-fg", "grey80", "-title", "zorp in a terminal",
                             "-e", "sh", "-c", script], env=env)
    try:
        window = dc.wait_for(lambda: xdotool(env, "search", "--name", "^zorp in a terminal$").split(),
                             10, "the xterm")[0]
        # Standard error goes to a file here, so the COM1 line is there as well as on
        # the terminal's last row.
        com1 = dc.wait_for(lambda: dc.com1_path(scratch.read("err").decode()), 10, "the COM1 line")
        dc.Sender(com1).send(printout())
        time.sleep(1.0)
        subprocess.run(["import", "-window", window, out], env=env, check=True)
        print(f"wrote {out}")
    finally:
        term.kill()
        term.wait()
        scratch.remove()


def main():
    if len(sys.argv) < 2:
        dc.fail(__doc__)
    dc.need_tools("Xvfb", "xdotool", "import")
    build = dc.Build(sys.argv[1])
    outdir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "..", "docs", "img")
    os.makedirs(outdir, exist_ok=True)
    xvfb = dc.Xvfb("1600x1000x24")
    try:
        window_picture(build, xvfb, os.path.join(outdir, "window.png"))
        terminal_picture(build, xvfb, os.path.join(outdir, "terminal.png"))
    finally:
        xvfb.stop()


if __name__ == "__main__":
    main()
