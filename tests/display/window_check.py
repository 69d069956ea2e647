#!/usr/bin/env python3
"""The window display under Xvfb, with the built programs: the window shows the frame
buffer scaled by 3 in the VGA colours, keys typed with xdotool reach zorp as BIOS codes
(zorp sends ordinary keys out of its serial port), ALT-X ends it, the close button
interrupts it with the log written out, and zorplog replays that log in a window. With
standard error on a file (no terminal), the title tells why a line is not open and
shows the latest console line.

Usage: window_check.py BUILD_DIR     (exit 0 passed, 1 failed, 77 skipped)"""

import os
import subprocess
import sys
import time

# The shared helpers are imported from the checkout, which gets no byte-code cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import displaycheck as dc  # noqa: E402

SCALE = 3


class Program:
    """A program running in a window of the virtual X server."""

    def __init__(self, xvfb, scratch, path, args=(), line="pty"):
        self.xvfb = xvfb
        self.name = os.path.basename(path)
        self.err_path = scratch.path(self.name + ".err")
        self.shot = scratch.path("shot.png")
        env = dict(os.environ, DISPLAY=xvfb.display, ZORP_VIDEO="window", ZORP_COM1=line,
                   ZORP_SCREENSHOT=self.shot)
        env.pop("WAYLAND_DISPLAY", None)
        with open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([path, *args], cwd=scratch.dir, env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=err)
        self.window = dc.wait_for(self.find_window, 10, f"the {self.name} window")

    def stderr(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def find_window(self):
        if "no window can be opened" in self.stderr():
            dc.skip("the programs were built without the window display (no SDL2)")
        if self.process.poll() is not None:
            dc.fail(f"{self.name} ended early: {self.stderr()}")
        found = self.xdotool("search", "--onlyvisible", "--name", f"^{self.name}( - .*)?$", check=False)
        return int(found.split()[-1]) if found.strip() else None

    def xdotool(self, *args, check=True):
        result = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.xvfb.display),
                                capture_output=True, text=True, timeout=20)
        if check and result.returncode != 0:
            dc.fail(f"xdotool {' '.join(args)}: {result.stderr}")
        return result.stdout

    def focus(self):
        # The window found may be an earlier run's, still going away (window ids come
        # round again for each new client): look again until the focus takes.
        for _ in range(50):
            result = subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)],
                                    env=dict(os.environ, DISPLAY=self.xvfb.display),
                                    capture_output=True, text=True, timeout=20)
            if result.returncode == 0:
                return
            time.sleep(0.1)
            self.window = dc.wait_for(self.find_window, 10, f"the {self.name} window")
        dc.fail(f"cannot focus the {self.name} window: {result.stderr}")

    def keys(self, *names):
        self.focus()
        self.xdotool("key", "--delay", "30", *names)

    def type(self, text):
        self.focus()
        self.xdotool("type", "--delay", "30", text)

    def screenshot(self):
        """The frame buffer, taken with the screenshot key (F12)."""
        shots = self.stderr().count("Screenshot:")
        if os.path.exists(self.shot):
            os.remove(self.shot)
        # On a loaded machine a key may reach the window before it can take it: one more
        # press after a while (a second picture is a file of its own).
        for wait in (5, 15):
            self.keys("F12")
            end = time.monotonic() + wait
            while time.monotonic() < end and self.stderr().count("Screenshot:") <= shots:
                time.sleep(0.02)
            if self.stderr().count("Screenshot:") > shots:
                return dc.read_screenshot(self.shot)
        dc.fail("timed out waiting for the screenshot")

    def exit_code(self, timeout=10):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            dc.fail(f"{self.name} did not end")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def check_picture(x11, program):
    """The window's pixels are the frame buffer, each pixel a SCALE x SCALE square."""
    width, height, pixels, palette = program.screenshot()
    geometry = program.xdotool("getwindowgeometry", "--shell", str(program.window))
    size = dict(line.split("=") for line in geometry.split())
    w, h = int(size["WIDTH"]), int(size["HEIGHT"])
    if (w, h) != (width * SCALE, height * SCALE):
        dc.fail(f"{program.name}: window is {w}x{h}, not {width * SCALE}x{height * SCALE}")
    if not any(pixels):
        dc.fail(f"{program.name}: the frame buffer is blank, nothing to compare")
    # Xvfb at depth 24 stores pixels as B, G, R, unused.
    channel = [bytes((palette + [(0, 0, 0)] * 256)[i][c] for i in range(256)) for c in (2, 1, 0)]
    wide = [x // SCALE for x in range(w)]
    expected = []
    for y in range(h):
        scaled = bytes(pixels[(y // SCALE) * width + i] for i in wide)
        expected.append([scaled.translate(channel[c]) for c in range(3)])

    def difference():
        image = x11.image(program.window, w, h)
        if image is None:
            return (0, 0)
        stride = len(image) // h
        for y in range(h):
            row = image[y * stride:y * stride + w * 4]
            for c in range(3):
                if row[c::4] != expected[y][c]:
                    return (next(x for x in range(w) if row[x * 4 + c] != expected[y][c][x]), y)
        return None

    # The window follows the frame buffer within a frame or two.
    found = difference()
    for _ in range(50):
        if found is None:
            break
        time.sleep(0.02)
        found = difference()
    if found is not None:
        dc.fail(f"{program.name}: window pixel {found} differs from the frame buffer")
    print(f"ok: the {program.name} window shows the frame buffer scaled by {SCALE}")


def check_title(xvfb, scratch, build, programs):
    """A line that can't be opened keeps its reason in the title; a console line shows
    there too (standard error is a file here, as from a desktop menu)."""
    line = scratch.path("not-a-device")
    os.mkdir(line)
    zorp = Program(xvfb, scratch, build.zorp, line=line)
    programs.append(zorp)
    title = lambda: zorp.xdotool("getwindowname", str(zorp.window)).strip()
    reason = f"cannot open {line}: Is a directory"
    dc.wait_for(lambda: reason in title(), 5, f"the reason in the title ({title()!r})")
    zorp.focus()
    zorp.keys("F12")
    dc.wait_for(lambda: f"Screenshot: {zorp.shot}" in title(), 5, f"the console line in the title ({title()!r})")
    zorp.keys("alt+x")
    if zorp.exit_code() != 0:
        dc.fail(f"zorp ended with {zorp.process.returncode} after ALT-X")
    print("ok: the title tells why the line is not open, and the latest console line")


def check_displays(build, xvfb):
    """zorp --displays names the window where an X server answers, and not where none does
    (what the demo asks before it chooses)."""
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    for display, window in ((xvfb.display, True), (":" + str(int(xvfb.display[1:]) + 1000), False)):
        env["DISPLAY"] = display
        result = subprocess.run([build.zorp, "--displays"], env=env, capture_output=True, text=True,
                                timeout=20, stdin=subprocess.DEVNULL, start_new_session=True)
        names = result.stdout.split()
        if result.returncode != 0 or names[-1:] != ["none"] or (names[0] == "window") != window:
            dc.fail(f"zorp --displays at DISPLAY={display}: {result.returncode}, {names}, {result.stderr!r}")
        if not window and "no window" not in result.stderr:
            dc.fail(f"zorp --displays gives no reason for the missing window: {result.stderr!r}")
    print("ok: zorp --displays names the window only where an X server answers")


def main():
    if len(sys.argv) != 2:
        dc.fail(__doc__)
    dc.need_tools("Xvfb", "xdotool")
    build = dc.Build(sys.argv[1])
    xvfb = dc.Xvfb()
    scratch = dc.Scratch(build)
    programs = []
    try:
        x11 = dc.X11(xvfb.display)
        check_displays(build, xvfb)
        check_title(xvfb, scratch, build, programs)
        zorp = Program(xvfb, scratch, build.zorp)
        programs.append(zorp)
        com1 = dc.wait_for(lambda: dc.com1_path(zorp.stderr()), 5, "the COM1 line")
        sender = dc.Sender(com1)
        sender.send(b"HELLO WORLD\r\nThe quick brown fox 0123456789\r\n\x1b\x08" + bytes(range(1, 9)) + b"\r\n")
        # All of it in the log: the program has drawn it all, and the screenshot below
        # can't come while the block is still arriving.
        dc.wait_for(lambda: scratch.read("ZORP.LOG").endswith(b"0102030405060708\r\n"), 5,
                    "the text and the block in the log")
        check_picture(x11, zorp)

        # Ordinary keys go out of the serial port as their BIOS codes; extended keys
        # other than ALT-X and ALT-S are dropped by zorp.
        zorp.type("aZ1 \u00e9")
        zorp.keys("Return", "BackSpace", "Tab", "Escape", "ctrl+a", "ctrl+z", "F1", "Up", "alt+n", "b")
        want = bytes([97, 90, 49, 32, 130, 13, 8, 9, 27, 1, 26, 98])
        got = dc.wait_for(lambda: len(sender.collect(0.05)) >= len(want) and sender.received, 10, "the keys")
        sender.collect(0.3)
        if sender.received != want:
            dc.fail(f"keys sent: {list(sender.received)}, expected {list(want)}")
        print(f"ok: typed keys reach zorp as {list(got)}")

        zorp.keys("alt+x")
        code = zorp.exit_code()
        if code != 0:
            dc.fail(f"zorp ended with {code} after ALT-X")
        sender.close()
        print("ok: ALT-X ends zorp with exit code 0")
        log = scratch.read("ZORP.LOG")

        if build.has_zorplog():
            with open(scratch.path("REPLAY.LOG"), "wb") as f:
                f.write(log)
            zorplog = Program(xvfb, scratch, build.zorplog, ["REPLAY.LOG"])
            programs.append(zorplog)
            time.sleep(1)  # the replay of a few lines is over by then
            check_picture(x11, zorplog)
            for _ in range(5):
                zorplog.keys("space")
                try:
                    zorplog.process.wait(0.5)
                    break
                except subprocess.TimeoutExpired:
                    pass
            if zorplog.exit_code() != 0:
                dc.fail(f"zorplog ended with {zorplog.process.returncode}")
            print("ok: zorplog replays the log in a window and ends on a key")
        else:
            print("note: no zorplog built; its window is not checked")

        # The close button is an interruption: at once, the log written out.
        zorp = Program(xvfb, scratch, build.zorp)
        programs.append(zorp)
        com1 = dc.wait_for(lambda: dc.com1_path(zorp.stderr()), 5, "the COM1 line")
        sender = dc.Sender(com1)
        sender.send(b"CLOSED WHILE RUNNING\r\n")
        dc.wait_for(lambda: b"RUNNING" in scratch.read("ZORP.LOG") or None, 5, "the text in the log")
        x11.close_window(zorp.window)
        code = zorp.exit_code()
        if code != 130:
            dc.fail(f"zorp ended with {code} after the close button, expected 130")
        print("ok: the close button interrupts zorp (exit code 130), the log is written out")
        sender.close()
    finally:
        for program in programs:
            program.kill()
        xvfb.stop()
        scratch.remove()
    print("PASS")


if __name__ == "__main__":
    main()
