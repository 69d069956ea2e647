#!/usr/bin/env python3
"""What zorp's displays cost while a printout arrives at 115200 baud, and idle.

The demo printout (tools/samples) is written, over and over, into zorp's pseudo-terminal
line at 115200 baud (speed byte 11 in ZORP.DAT; zorp paces the line at the bit rate) for
SECONDS, and the share of one core zorp used meanwhile is reported; then SECONDS idle.

window: under Xvfb with SDL's software renderer (targets: receiving at most 10%, idle
under 2%). terminal: zorp on a pseudo-terminal the script reads, as a terminal emulator
would, in the cell mode (80 x 24) and in Braille (161 x 51); besides the CPU share, the
bytes zorp wrote to the terminal a second and per byte received (targets: at most 5%
receiving, at most 10 bytes a byte in the cell mode and 40 in Braille, idle under 2%).

filled: the window's peak memory once its scroll-back is full: 25,000 printed lines (more
than the 10,000 cell rows it keeps, so its ring has come round) written flat out into a
FIFO named as zorp's line, then the peak (target: at most 20 MiB at any length of session).

Usage: receiving.py BUILD_DIR [SECONDS] [window|filled|cells|braille|none ...]   (default: all but none)"""

import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
# The shared helpers are imported from the checkout, which gets no byte-code cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "display"))
import displaycheck as dc  # noqa: E402

LINE_BYTES_PER_SECOND = 11520  # 115200 baud, 8N1


def demo_stream(scratch):
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "samples", "mksamples.py"),
                    scratch.path("samples")], check=True, capture_output=True)
    with open(scratch.path("samples/demo.bin"), "rb") as f:
        return f.read()


class Feeder(threading.Thread):
    """Writes the stream into the line at about the line's rate until stopped."""

    def __init__(self, path, stream):
        super().__init__(daemon=True)
        self.sender = dc.Sender(path)
        self.stream = stream
        self.sent = 0
        self.stopping = False

    def run(self):
        start = time.monotonic()
        chunk = 256
        while not self.stopping:
            due = (time.monotonic() - start) * LINE_BYTES_PER_SECOND
            if self.sent + chunk > due:
                time.sleep(0.005)
                continue
            at = self.sent % len(self.stream)
            piece = (self.stream[at:] + self.stream)[:chunk]
            self.sender.send(piece)
            self.sent += chunk


def share(pid, seconds, during=None):
    start_cpu, start = dc.cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (dc.cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def peak_mib(pid):
    """The process's peak resident memory so far (what /usr/bin/time -v reports at its end)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def start_scratch(build):
    scratch = dc.Scratch(build)
    with open(scratch.path("ZORP.DAT"), "wb") as f:
        f.write(bytes([0, 3, 0, 11, 0, 0]))  # COM1, 115200 baud, 8N1
    return scratch


def busy_then_idle(zorp, err_path, stream, seconds):
    """zorp's share of a core while the stream arrives on its COM1, then while nothing does."""
    com1 = dc.wait_for(lambda: dc.com1_path(open(err_path, errors="replace").read()), 10, "COM1")
    time.sleep(1.0)
    feeder = Feeder(com1, stream)
    feeder.start()
    time.sleep(0.5)
    busy = share(zorp.pid, seconds)
    feeder.stopping = True
    feeder.join()
    time.sleep(1.0)
    return busy, share(zorp.pid, seconds)


def measure_window(build, seconds):
    dc.need_tools("Xvfb")
    xvfb = dc.Xvfb()
    scratch = start_scratch(build)
    stream = demo_stream(scratch)
    env = dict(os.environ, DISPLAY=xvfb.display, ZORP_VIDEO="window", ZORP_COM1="pty")
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    err_path = scratch.path("err")
    with open(err_path, "wb") as err:
        zorp = subprocess.Popen([build.zorp], cwd=scratch.dir, env=env, stdin=subprocess.DEVNULL, stderr=err)
    try:
        busy, idle = busy_then_idle(zorp, err_path, stream, seconds)
        print(f"window (Xvfb, software rendering): receiving at 115200 baud {busy:.1f}% of one core; "
              f"idle {idle:.2f}%; peak memory {peak_mib(zorp.pid):.1f} MiB")
    finally:
        zorp.kill()
        zorp.wait()
        xvfb.stop()
        scratch.remove()


FILLED_LINES = 25000  # printed lines, each a cell row that leaves the screen


def measure_window_filled(build):
    """The window's peak memory after its scroll-back has filled and come round."""
    dc.need_tools("Xvfb")
    xvfb = dc.Xvfb()
    scratch = start_scratch(build)
    fifo = scratch.path("line")
    os.mkfifo(fifo)
    env = dict(os.environ, DISPLAY=xvfb.display, ZORP_VIDEO="window", ZORP_COM1=fifo)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("SDL_VIDEODRIVER", None)
    err_path = scratch.path("err")
    text = b"".join(b"%05d ABCDEFGHIJKLMNOPQR\n" % (n % 100000) for n in range(FILLED_LINES))
    with open(err_path, "wb") as err:
        zorp = subprocess.Popen([build.zorp], cwd=scratch.dir, env=env, stdin=subprocess.DEVNULL,
                                stderr=err)
    try:
        time.sleep(1.0)  # the window up and the line open
        before = peak_mib(zorp.pid)
        with open(fifo, "wb") as line:
            line.write(text)
        dc.wait_for(lambda: os.path.getsize(scratch.path("ZORP.LOG")) >= len(text), 60, "the log")
        time.sleep(1.0)  # the last pictures drawn
        print(f"window, scroll-back filled ({FILLED_LINES} lines flat out through a FIFO): peak memory "
              f"{peak_mib(zorp.pid):.1f} MiB; {before:.1f} MiB before the first byte")
    finally:
        zorp.kill()
        zorp.wait()
        xvfb.stop()
        scratch.remove()


def measure_none(build, seconds):
    """The receive path and the program alone: no display at all."""
    scratch = start_scratch(build)
    stream = demo_stream(scratch)
    env = dict(os.environ, ZORP_VIDEO="none", ZORP_COM1="pty")
    err_path = scratch.path("err")
    with open(err_path, "wb") as err:
        zorp = subprocess.Popen([build.zorp], cwd=scratch.dir, env=env, stdin=subprocess.PIPE, stderr=err)
    try:
        busy, idle = busy_then_idle(zorp, err_path, stream, seconds)
        print(f"no display: receiving at 115200 baud {busy:.1f}% of one core; idle {idle:.2f}%")
    finally:
        zorp.kill()
        zorp.wait()
        scratch.remove()


def measure_terminal(build, seconds, name, columns, rows, drawing=None):
    scratch = start_scratch(build)
    stream = demo_stream(scratch)
    env = dict(os.environ, ZORP_VIDEO="terminal", ZORP_COM1="pty", TERM="xterm-256color")
    for drop in ("DISPLAY", "WAYLAND_DISPLAY", "ZORP_TERMINAL"):
        env.pop(drop, None)
    if drawing:
        env["ZORP_TERMINAL"] = drawing  # Braille is drawn only when asked for
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(scratch.dir)
        os.execve(build.zorp, [build.zorp], env)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    output = bytearray()
    counted = [0]
    stop = [False]

    def read_all():
        while not stop[0]:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return
                if len(output) < 1 << 20:
                    output.extend(data)
                counted[0] += len(data)

    reader = threading.Thread(target=read_all, daemon=True)
    reader.start()
    try:
        com1 = dc.wait_for(lambda: dc.com1_path(output.decode(errors="replace")), 10, "COM1")
        time.sleep(1.0)
        feeder = Feeder(com1, stream)
        feeder.start()
        time.sleep(0.5)
        bytes_before, sent_before = counted[0], feeder.sent
        start = time.monotonic()
        busy = share(pid, seconds)
        elapsed = time.monotonic() - start
        written, received = counted[0] - bytes_before, feeder.sent - sent_before
        feeder.stopping = True
        feeder.join()
        time.sleep(1.0)
        idle = share(pid, seconds)
        print(f"terminal, {name} ({columns} x {rows}): receiving at 115200 baud {busy:.1f}% of one core, "
              f"{written / elapsed / 1000:.1f} KB/s to the terminal, {written / max(received, 1):.2f} bytes "
              f"a byte received; idle {idle:.2f}%")
    finally:
        stop[0] = True
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        scratch.remove()


def main():
    if len(sys.argv) < 2:
        dc.fail(__doc__)
    build = dc.Build(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    for which in sys.argv[3:] or ["window", "filled", "cells", "braille"]:
        if which == "window":
            measure_window(build, seconds)
        elif which == "filled":
            measure_window_filled(build)
        elif which == "none":
            measure_none(build, seconds)
        elif which == "cells":
            measure_terminal(build, seconds, "cell mode", 80, 24)
        else:
            measure_terminal(build, seconds, "Braille", 161, 51, "braille")


if __name__ == "__main__":
    main()
