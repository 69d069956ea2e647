"""Helpers for the display checks that run the built programs: a scratch directory with
FONT.DAT and ZORP.DAT, the sender's end of the emulator's pseudo-terminal, the frame
buffer from a screenshot PNG, Xvfb, and a few X11 calls through ctypes.

A check that lacks a tool exits with SKIP (77), which ctest reports as skipped."""

import ctypes
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import tty
import zlib

SKIP = 77


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def fail(reason):
    print(f"FAIL: {reason}")
    sys.exit(1)


def need_tools(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed")


def wait_for(condition, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.02)
    fail(f"timed out waiting for {what}")


class Build:
    """The programs and FONT.DAT at the top of a build directory."""

    def __init__(self, directory):
        self.dir = os.path.abspath(directory)
        self.zorp = os.path.join(self.dir, "zorp")
        self.zorplog = os.path.join(self.dir, "zorplog")
        self.font = os.path.join(self.dir, "FONT.DAT")
        if not os.access(self.zorp, os.X_OK):
            fail(f"no zorp in {self.dir}")
        if not os.path.exists(self.font):
            fail(f"no FONT.DAT in {self.dir}")

    def has_zorplog(self):
        return os.access(self.zorplog, os.X_OK)


class Scratch:
    """A directory to run the programs in: FONT.DAT and ZORP.DAT (COM1, 115200 baud)."""

    def __init__(self, build):
        self.dir = tempfile.mkdtemp(prefix="zorp-display-")
        shutil.copy(build.font, os.path.join(self.dir, "FONT.DAT"))
        with open(os.path.join(self.dir, "ZORP.DAT"), "wb") as f:
            f.write(bytes([0x00, 0x03, 0x01, 0x0B, 0x00, 0x00]))

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def com1_path(text):
    m = re.search(r"COM1: (/dev/pts/\d+)", text)
    return m.group(1) if m else None


class Sender:
    """The sender's end of the emulator's pseudo-terminal, raw: bytes written go to the
    emulator, bytes the emulator sends (typed keys) are collected."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.received = b""

    def send(self, data):
        os.write(self.fd, data)

    def collect(self, seconds=0.0):
        end = time.monotonic() + seconds
        while True:
            left = max(0.0, end - time.monotonic())
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.received += os.read(self.fd, 4096)
                except OSError:
                    break
            elif left == 0.0:
                break
        return self.received

    def close(self):
        os.close(self.fd)


def read_screenshot(path):
    """The frame buffer from a screenshot (8-bit indexed PNG): (width, height, pixel
    values row by row, palette as (r, g, b) tuples)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG")
    pos, idat, palette = 8, b"", []
    width = height = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 3:
                fail(f"{path}: not an 8-bit indexed PNG")
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    pixels = bytearray()
    previous = bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            a = row[x - 1] if x else 0
            b = previous[x]
            c = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + b) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        pixels += row
        previous = row
    return width, height, bytes(pixels), palette


# Held by every test that runs an X server of its own, for as long as it runs it; one
# for each user, so that another user's runs neither wait for ours nor own the file.
XSERVER_LOCK = f"/tmp/zorp-tests-xserver-{os.getuid()}.lock"


class Xvfb:
    """A virtual X server on a free display number, accepting connections."""

    def __init__(self, size="1280x800x24"):
        # One test's X server at a time (the fault tests' too): with two starting and
        # ending side by side under load, one test's server was seen to go away.
        self._lock = open(XSERVER_LOCK, "a")
        fcntl.flock(self._lock, fcntl.LOCK_EX)
        # A server that reports its number but then takes no connection (seen now and then
        # on a loaded machine) is replaced by a new one.
        for _ in range(3):
            self._start(size)
            if self._accepts(3.0):
                return
            self.stop()
        skip("Xvfb started but accepted no connection")

    def _start(self, size):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            # -noreset: the server would otherwise reset when its last client (the probe
            # below) leaves, and break the connection of a client arriving meanwhile.
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        ready, _, _ = select.select([read_end], [], [], 10)
        number = os.read(read_end, 64).decode().strip() if ready else ""
        os.close(read_end)
        if not number:
            self.stop()
            skip("Xvfb did not start")
        self.display = f":{number}"

    def _accepts(self, timeout):
        try:
            lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        except OSError:
            return True  # the X11 checks skip by themselves
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            dpy = lib.XOpenDisplay(self.display.encode())
            if dpy:
                lib.XCloseDisplay(dpy)
                return True
            time.sleep(0.1)
        return False

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()


class X11:
    """The few Xlib calls the checks need: window images and the close button."""

    class XClientMessageEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("pad", ctypes.c_long * 24)]

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    def __init__(self, display):
        try:
            self.lib = ctypes.cdll.LoadLibrary("libX11.so.6")
        except OSError:
            skip("libX11 is not installed")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.POINTER(X11.XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A busy machine may take a moment to accept the first connection.
        self.dpy = None
        for _ in range(50):
            self.dpy = lib.XOpenDisplay(display.encode())
            if self.dpy:
                break
            time.sleep(0.1)
        if not self.dpy:
            fail(f"cannot open X display {display}")

    def image(self, window, width, height):
        """The window's pixels as bytes (32 bits a pixel, rows bytes_per_line apart)."""
        self.lib.XSync(self.dpy, 0)
        img = self.lib.XGetImage(self.dpy, window, 0, 0, width, height, 0xFFFFFFFF, 2)
        if not img:
            return None
        data = ctypes.string_at(img.contents.data, img.contents.bytes_per_line * height)
        self.lib.XFree(img.contents.data)
        self.lib.XFree(img)
        return data

    def close_window(self, window):
        """What a window manager does for the close button: WM_DELETE_WINDOW."""
        protocols = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        delete = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        message = X11.XClientMessageEvent(type=33, send_event=1, display=self.dpy, window=window,
                                          message_type=protocols, format=32)
        message.data[0] = delete
        event = X11.XEvent()
        ctypes.memmove(ctypes.byref(event), ctypes.byref(message), ctypes.sizeof(message))
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.dpy)



def cpu_seconds(pid):
    """User and system time of a process and all its threads."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
