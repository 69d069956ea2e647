#!/usr/bin/env python3
"""The terminal display under tmux, with the built programs: what capture-pane shows
decodes back to the frame buffer (half blocks at 321 x 101, Braille at 161 x 51 when
ZORP_TERMINAL asks for it, grey and white as in the picture); 161 x 51 and 80 x 24 show
the printout's characters, a smaller terminal asks to be enlarged and a resize redraws; the status line names the keys; the
console line naming COM1 shows while the picture is up and stays on the normal screen;
the terminal's title names the program, the line and the keys, and is given back;
ALT-X (send-keys M-x) ends zorp; zorplog replays its log; SIGTERM ends a run; after each
the terminal is in its old mode, on the normal screen, with the cursor shown.

Usage: terminal_check.py BUILD_DIR     (exit 0 passed, 1 failed, 77 skipped)"""

import os
import re
import shlex
import subprocess
import sys
import time

# The shared helpers are imported from the checkout, which gets no byte-code cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import displaycheck as dc  # noqa: E402

BLACK, GREY, WHITE = "black", "grey", "white"
SGR_INK = {"30": BLACK, "37": GREY, "97": WHITE, "38;5;16": BLACK, "38;5;248": GREY, "38;5;231": WHITE}


class Pane:
    """A tmux server of our own, one session running one program through a small script."""

    def __init__(self, scratch, columns, rows):
        self.scratch = scratch
        self.socket = f"zorp-display-check-{os.getpid()}"
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "check", "-x", str(columns), "-y",
                  str(rows), "sh")
        self.tmux("set-option", "-g", "window-size", "manual")

    def tmux(self, *args):
        result = subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True,
                                timeout=20)
        if result.returncode != 0:
            dc.fail(f"tmux {' '.join(args)}: {result.stderr}")
        return result.stdout

    def run(self, program, *args, terminal=""):
        """Starts a program in the pane (ZORP_TERMINAL=`terminal`); its exit code and the
        terminal modes before and after land in files."""
        for name in ("rc", "before.stty", "after.stty", "shot.png"):
            if os.path.exists(self.scratch.path(name)):
                os.remove(self.scratch.path(name))
        command = " ".join(shlex.quote(a) for a in (program, *args))
        script = (f"cd {shlex.quote(self.scratch.dir)}; clear; stty -g > before.stty; "
                  f"LC_ALL=C.UTF-8 ZORP_VIDEO=terminal ZORP_TERMINAL={shlex.quote(terminal)} ZORP_COM1=pty "
                  f"ZORP_SCREENSHOT=shot.png {command}; "
                  f"echo $? > rc; stty -g > after.stty")
        self.tmux("send-keys", "-t", "check", "-l", script)
        self.tmux("send-keys", "-t", "check", "Enter")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "check", *keys)

    def resize(self, columns, rows):
        self.tmux("resize-window", "-t", "check", "-x", str(columns), "-y", str(rows))

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "check")

    def cells(self):
        """The pane as rows of (character, foreground, background)."""
        rows = []
        fg = bg = None  # tmux writes only changes, from one line to the next too
        for line in self.tmux("capture-pane", "-p", "-e", "-t", "check").split("\n"):
            row = []
            for token in re.findall(r"\x1b\[([0-9;]*)m|(.)", line):
                sgr, char = token
                if char:
                    row.append((char, fg, bg))
                    continue
                parts = sgr.split(";") if sgr else ["0"]
                i = 0
                while i < len(parts):
                    p = parts[i]
                    if p in ("38", "48") and i + 2 < len(parts) and parts[i + 1] == "5":
                        ink = SGR_INK.get("38;5;" + parts[i + 2])
                        fg, bg = (ink, bg) if p == "38" else (fg, ink)
                        i += 3
                        continue
                    if p == "0":
                        fg = bg = None
                    elif p == "39":
                        fg = None
                    elif p == "49":
                        bg = None
                    elif p in SGR_INK:
                        fg = SGR_INK[p]
                    elif p in ("40", "47", "107"):
                        bg = SGR_INK[str(int(p) - 10)]
                    i += 1
            rows.append(row)
        return rows

    def state(self, what):
        return self.tmux("display", "-p", "-t", "check", what).strip()

    def program_pid(self, name):
        """The process running `name` under the pane's shell (not the clear or stty before
        it; the shell may sit below another, as `$SHELL -c sh` leaves it with dash)."""
        waiting = [self.state("#{pane_pid}")]
        while waiting:
            pid = waiting.pop()
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() == name:
                        return int(pid)
                with open(f"/proc/{pid}/task/{pid}/children") as f:
                    waiting += f.read().split()
            except FileNotFoundError:
                pass
        return None

    def stop(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def ink(value):
    return BLACK if value == 0 else WHITE if value == 15 else GREY


def decode_differences(cells, shot, columns, rows, braille):
    """Where the pane's picture (Braille, else half blocks) differs from the frame buffer:
    a list of messages."""
    width, height, pixels, _ = shot
    pw, ph = (160, 50) if braille else (320, 100)
    left, top = (columns - pw) // 2, (rows - ph) // 2
    dots = ((0, 0, 0x01), (0, 1, 0x02), (0, 2, 0x04), (1, 0, 0x08), (1, 1, 0x10), (1, 2, 0x20),
            (0, 3, 0x40), (1, 3, 0x80))
    problems = []
    for cy in range(ph):
        row = cells[top + cy] if top + cy < len(cells) else []
        for cx in range(pw):
            char, fg, bg = row[left + cx] if left + cx < len(row) else (" ", None, None)
            if braille:
                lit = [pixels[(cy * 4 + dy) * width + cx * 2 + dx] for dx, dy, _ in dots]
                want = sum(bit for (dx, dy, bit), p in zip(dots, lit) if p)
                have = ord(char) - 0x2800 if 0x2800 <= ord(char) <= 0x28FF else 0 if char == " " else -1
                colour_ok = not want or fg == (WHITE if 15 in lit else GREY)
            else:
                top_ink = ink(pixels[cy * 2 * width + cx])
                bottom_ink = ink(pixels[(cy * 2 + 1) * width + cx])
                want = (top_ink, bottom_ink)
                back = bg or BLACK
                have = {" ": (back, back), "\u2580": (fg, back), "\u2584": (back, fg),
                        "\u2588": (fg, fg)}.get(char)
                colour_ok = True
            if have != want or not colour_ok:
                problems.append(f"cell ({cx}, {cy}): {char!r} {fg}/{bg}, want {want}")
    return problems


def check_picture(pane, columns, rows, what, braille=False):
    """The screenshot key, then the pane must show that frame buffer (within a second)."""
    pane.keys("F12")
    dc.wait_for(lambda: os.path.exists(pane.scratch.path("shot.png")) and "Screenshot" in pane.text(), 5,
                "the screenshot")
    time.sleep(0.1)
    shot = dc.read_screenshot(pane.scratch.path("shot.png"))
    if not any(shot[2]):
        dc.fail(f"{what}: the frame buffer is blank, nothing to compare")
    problems = None
    for _ in range(20):
        problems = decode_differences(pane.cells(), shot, columns, rows, braille)
        if not problems:
            break
        time.sleep(0.05)
    if problems:
        dc.fail(f"{what}: the pane differs from the frame buffer: {problems[:3]}")
    os.remove(pane.scratch.path("shot.png"))
    print(f"ok: {what}: the pane at {columns} x {rows} decodes to the frame buffer")


def check_restored(pane, what, code):
    rc = dc.wait_for(lambda: pane.scratch.read("rc").strip(), 10, f"{what} to end")
    dc.wait_for(lambda: os.path.exists(pane.scratch.path("after.stty")), 5, "the terminal modes")
    time.sleep(0.1)
    if int(rc) != code:
        dc.fail(f"{what}: exit code {int(rc)}, expected {code}")
    if pane.scratch.read("before.stty") != pane.scratch.read("after.stty"):
        dc.fail(f"{what}: the terminal modes were not restored")
    if pane.state("#{alternate_on}") != "0":
        dc.fail(f"{what}: still on the alternate screen")
    if pane.state("#{cursor_flag}") != "1":
        dc.fail(f"{what}: the cursor is still hidden")
    print(f"ok: {what}: exit code {code}, terminal restored")


def main():
    if len(sys.argv) != 2:
        dc.fail(__doc__)
    dc.need_tools("tmux")
    build = dc.Build(sys.argv[1])
    scratch = dc.Scratch(build)
    pane = Pane(scratch, 321, 101)
    try:
        # Without a desktop, in a terminal: what the demo asks before it chooses.
        pane.tmux("send-keys", "-t", "check", "-l",
                  f"env -u DISPLAY -u WAYLAND_DISPLAY {shlex.quote(build.zorp)} --displays "
                  f"> {shlex.quote(scratch.path('displays'))} 2>&1")
        pane.tmux("send-keys", "-t", "check", "Enter")
        listed = dc.wait_for(lambda: (lambda t: t if "none\n" in t else None)(
            scratch.read("displays").decode()), 10, "zorp --displays")
        if "terminal\nnone\n" not in listed or "window\n" in listed:
            dc.fail(f"zorp --displays in a terminal without a desktop: {listed!r}")
        print("ok: zorp --displays in a terminal names the terminal")
        old_title = pane.state("#{pane_title}")
        pane.run(build.zorp)
        com1 = dc.wait_for(lambda: dc.com1_path(pane.text()), 10, "the COM1 line on the status row")
        title = dc.wait_for(lambda: (lambda t: t if com1 in t else None)(pane.state("#{pane_title}")),
                            5, "the line in the terminal's title")
        if not (title.startswith("zorp - ") and title.endswith(" - ALT-S setup, ALT-X quit")):
            dc.fail(f"the terminal's title is {title!r}")
        print(f"ok: the terminal's title is {title!r}")
        if pane.state("#{alternate_on}") != "1":
            dc.fail("zorp's picture is not on the alternate screen")
        sender = dc.Sender(com1)
        sender.send(b"HELLO WORLD\r\nThe quick brown fox 0123456789\r\n\x1b\x08" + bytes(range(1, 9)) + b"\r\n")
        # All of it in the log: the program has drawn it all, and the screenshot below
        # can't come while the block is still arriving.
        dc.wait_for(lambda: scratch.read("ZORP.LOG").endswith(b"0102030405060708\r\n"), 5,
                    "the text and the block in the log")
        check_picture(pane, 321, 101, "zorp in half blocks")

        if "ALT-S setup, ALT-X quit" not in pane.text().split("\n")[100]:
            dc.fail("the status line does not name the keys")
        print("ok: the status line names the keys")

        pane.resize(161, 51)
        dc.wait_for(lambda: "The quick brown fox 0123456789" in pane.text(), 5,
                    "the printout as characters in a 161 x 51 terminal")
        print("ok: a 161 x 51 terminal shows the printout's characters")
        pane.resize(80, 24)
        dc.wait_for(lambda: "The quick brown fox 0123456789" in pane.text(), 5,
                    "the printout as characters in an 80 x 24 terminal")
        if "HELLO WORLD" not in pane.text():
            dc.fail("the cell mode does not show the first line")
        print("ok: an 80 x 24 terminal shows the printout's characters")
        pane.resize(50, 20)
        dc.wait_for(lambda: "Please enlarge the terminal" in pane.text(), 5, "the request to enlarge")
        print("ok: a small terminal asks to be enlarged")
        pane.resize(321, 101)
        check_picture(pane, 321, 101, "zorp after resizing back")

        pane.keys("a", "Z", "Enter")
        dc.wait_for(lambda: sender.collect(0.05) == b"aZ\r", 5, "the typed keys from the pty")
        print("ok: typed keys reach zorp")
        pane.keys("M-x")
        check_restored(pane, "zorp after ALT-X", 0)
        if pane.state("#{pane_title}") != old_title:
            dc.fail(f"the terminal's title {pane.state('#{pane_title}')!r} is not {old_title!r} again")
        print("ok: the terminal's old title is back")
        if com1 not in pane.text():
            dc.fail("the COM1 line is not on the normal screen after the run")
        print("ok: the console line written while the picture was up is on the normal screen")
        sender.close()

        if build.has_zorplog():
            with open(scratch.path("REPLAY.LOG"), "wb") as f:
                f.write(scratch.read("ZORP.LOG"))
            pane.resize(161, 51)
            pane.run(build.zorplog, "REPLAY.LOG", terminal="braille")
            dc.wait_for(lambda: pane.state("#{alternate_on}") == "1", 10, "zorplog's picture")
            time.sleep(1)  # the replay of a few lines is over by then
            check_picture(pane, 161, 51, "zorplog replay in Braille", braille=True)
            for _ in range(5):
                pane.keys("Space")
                time.sleep(0.5)
                if scratch.read("rc"):
                    break
            check_restored(pane, "zorplog after a key", 0)
        else:
            print("note: no zorplog built; its replay is not checked")

        pane.run(build.zorp)
        pid = dc.wait_for(lambda: pane.program_pid("zorp"), 10, "zorp's process")
        # Its picture up: the signal handling is in place (the COM1 line on the screen may
        # be the first run's).
        dc.wait_for(lambda: pane.state("#{alternate_on}") == "1", 10, "zorp's picture")
        os.kill(pid, 15)
        check_restored(pane, "zorp after SIGTERM", 128 + 15)
    finally:
        pane.stop()
        scratch.remove()
    print("PASS")


if __name__ == "__main__":
    main()
