#!/usr/bin/env python3
"""Makes the pictures in docs/img from the current demo (tools/samples, as scripts/demo
plays it): zorp with the whole demo in its window (window.png), the same window scrolled
back with the mouse wheel (window-scrollback.png), and the terminal display in an xterm
in half blocks at 321 x 101 (terminal.png) and in the cell mode at 80 x 24 (cells.png). All run
under Xvfb; they need xterm, ImageMagick's import and the DejaVu fonts (scripts/pictures
installs them).

Usage: screenshots.py BUILD_DIR [OUTPUT_DIR]   (default OUTPUT_DIR: docs/img)"""

import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
# The shared helpers are imported from the checkout, which gets no byte-code cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "display"))
import displaycheck as dc  # noqa: E402


def demo(scratch):
    """The demo's byte stream, as scripts/demo sends it."""
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "samples", "mksamples.py"),
                    scratch.path("samples")], check=True, capture_output=True)
    with open(scratch.path("samples/demo.bin"), "rb") as f:
        return f.read()


def send_all(scratch, com1):
    """The demo into zorp's line (at 115200 baud), until its log holds all of it."""
    stream = demo(scratch)
    sender = dc.Sender(com1)
    sender.send(stream)
    dc.wait_for(lambda: len(scratch.read("ZORP.LOG")) >= len(open(scratch.path("samples/demo.log"), "rb").read()),
                30, "the whole demo in the log")
    time.sleep(0.5)
    return sender


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout


def window_picture(build, xvfb, outdir):
    scratch = dc.Scratch(build)
    env = dict(os.environ, DISPLAY=xvfb.display, ZORP_VIDEO="window", ZORP_COM1="pty")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    err_path = scratch.path("err")
    with open(err_path, "wb") as err:
        zorp = subprocess.Popen([build.zorp], cwd=scratch.dir, env=env, stderr=err)
    try:
        com1 = dc.wait_for(lambda: dc.com1_path(open(err_path).read()), 10, "the COM1 line")
        window = dc.wait_for(lambda: xdotool(env, "search", "--name", "^zorp( - .*)?$").split(), 10,
                             "the window")[0]
        send_all(scratch, com1)
        out = os.path.join(outdir, "window.png")
        subprocess.run(["import", "-window", window, out], env=env, check=True)
        print(f"wrote {out}")
        # Twelve rows back: the wheel turned four notches over the window.
        xdotool(env, "mousemove", "--window", window, "480", "300")
        for _ in range(4):
            xdotool(env, "click", "4")
            time.sleep(0.05)
        time.sleep(0.3)
        out = os.path.join(outdir, "window-scrollback.png")
        subprocess.run(["import", "-window", window, out], env=env, check=True)
        print(f"wrote {out}")
    finally:
        zorp.kill()
        zorp.wait()
        scratch.remove()


def terminal_picture(build, xvfb, out, columns, rows, size):
    if shutil.which("xterm") is None:
        print(f"no xterm: {out} is not made")
        return
    scratch = dc.Scratch(build)
    # A UTF-8 terminal, as a desktop has: in another locale the display draws in ASCII.
    env = dict(os.environ, DISPLAY=xvfb.display, LC_ALL="C.UTF-8")
    script = (f"cd {scratch.dir}; ZORP_VIDEO=terminal ZORP_COM1=pty {build.zorp} 2>err; "
              "sleep 60")
    term = subprocess.Popen(["xterm", "-geometry", f"{columns}x{rows}+0+0", "-fa", "DejaVu Sans Mono", "-fs",
                             str(size), "-bg", "black", "-fg", "grey80", "-title", "zorp in a terminal",
                             "-e", "sh", "-c", script], env=env)
    try:
        # By its process: zorp gives the xterm a title of its own.
        window = dc.wait_for(lambda: xdotool(env, "search", "--pid", str(term.pid)).split(), 10,
                             "the xterm")[0]
        # Standard error goes to a file here, so the COM1 line is there as well as on
        # the terminal's last row.
        com1 = dc.wait_for(lambda: dc.com1_path(scratch.read("err").decode()), 10, "the COM1 line")
        send_all(scratch, com1)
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
        window_picture(build, xvfb, outdir)
        terminal_picture(build, xvfb, os.path.join(outdir, "terminal.png"), 321, 101, 4)
        terminal_picture(build, xvfb, os.path.join(outdir, "cells.png"), 80, 24, 14)
    finally:
        xvfb.stop()


if __name__ == "__main__":
    main()
