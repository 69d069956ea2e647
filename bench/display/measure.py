#!/usr/bin/env python3
"""Idle CPU and change-to-picture latency of zorp's displays.

window (under Xvfb): zorp idles with its window open for IDLE seconds, then the share of
one core it used is reported (target: under 5%). Then, TRIALS times, one character is
written to zorp's serial line and the window is read back (XGetImage) until its pixels
change; the time from the write to the changed picture is the latency (target: 50 ms).

terminal (under tmux): the same, reading the pane back with capture-pane (each capture
takes a few milliseconds itself, so those figures are coarser).

Usage: measure.py BUILD_DIR [window|terminal ...]   (default: both)"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The shared helpers are imported from the checkout, which gets no byte-code cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "display"))
import displaycheck as dc  # noqa: E402

IDLE = 10.0
TRIALS = 20


def idle_share(pid):
    time.sleep(1.0)  # past start-up
    start_cpu, start = dc.cpu_seconds(pid), time.monotonic()
    time.sleep(IDLE)
    return 100.0 * (dc.cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def latencies(sender, snapshot):
    """Milliseconds from writing a character to a changed picture, per trial."""
    results = []
    for i in range(TRIALS):
        before = snapshot()
        t0 = time.monotonic()
        sender.send(bytes([ord("A") + i % 26]))
        while snapshot() == before:
            if time.monotonic() - t0 > 2:
                dc.fail("the picture did not change within 2 s")
        results.append(1000.0 * (time.monotonic() - t0))
        time.sleep(0.1)
    return results


def report(name, share, times):
    print(f"{name}: idle CPU {share:.2f}% of one core over {IDLE:.0f} s; latency over {TRIALS} "
          f"changes: median {statistics.median(times):.1f} ms, max {max(times):.1f} ms")


def measure_window(build):
    dc.need_tools("Xvfb", "xdotool")
    xvfb = dc.Xvfb()
    scratch = dc.Scratch(build)
    env = dict(os.environ, DISPLAY=xvfb.display, ZORP_VIDEO="window", ZORP_COM1="pty")
    env.pop("WAYLAND_DISPLAY", None)
    err_path = scratch.path("err")
    with open(err_path, "wb") as err:
        zorp = subprocess.Popen([build.zorp], cwd=scratch.dir, env=env, stdin=subprocess.DEVNULL,
                                stderr=err)
    try:
        def stderr():
            return open(err_path, errors="replace").read()
        com1 = dc.wait_for(lambda: dc.com1_path(stderr()), 10, "the COM1 line")
        found = dc.wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--name", "^zorp( - .*)?$"], env=env, capture_output=True,
            text=True).stdout.split(), 10, "the window")
        window = int(found[0])
        x11 = dc.X11(xvfb.display)
        sender = dc.Sender(com1)
        share = idle_share(zorp.pid)
        times = latencies(sender, lambda: x11.image(window, 960, 600))
        report("window", share, times)
    finally:
        zorp.kill()
        zorp.wait()
        xvfb.stop()
        scratch.remove()


def measure_terminal(build):
    dc.need_tools("tmux")
    scratch = dc.Scratch(build)
    socket = f"zorp-display-measure-{os.getpid()}"

    def tmux(*args):
        return subprocess.run(["tmux", "-L", socket, *args], capture_output=True, text=True).stdout

    command = f"cd {scratch.dir} && ZORP_VIDEO=terminal ZORP_COM1=pty {build.zorp}; sleep 60"
    tmux("-f", "/dev/null", "new-session", "-d", "-s", "m", "-x", "161", "-y", "51", command)
    try:
        com1 = dc.wait_for(lambda: dc.com1_path(tmux("capture-pane", "-p", "-t", "m")), 10, "COM1")
        shell = tmux("display", "-p", "-t", "m", "#{pane_pid}").strip()
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            pid = int(f.read().split()[0])
        sender = dc.Sender(com1)
        share = idle_share(pid)
        times = latencies(sender, lambda: tmux("capture-pane", "-p", "-t", "m"))
        report("terminal", share, times)
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], capture_output=True)
        scratch.remove()


def main():
    if len(sys.argv) < 2:
        dc.fail(__doc__)
    build = dc.Build(sys.argv[1])
    for which in sys.argv[2:] or ["window", "terminal"]:
        {"window": measure_window, "terminal": measure_terminal}[which](build)


if __name__ == "__main__":
    main()
