#!/usr/bin/env python3
"""The host lines measured on the built zorp: 1 MB through a pseudo-terminal, a UDP and a
TCP line at 115200 baud (all three at once, each against the line rate; the
pseudo-terminal's run is also the pacing error over more than a minute), 10 MB of text
flat out through a FIFO named as the line (against the time a 115200-baud line takes),
and the idle CPU while zorp waits for a line that went away.

Usage: bench/lines.py BUILD_DIR [MEGABYTES]   (MEGABYTES: the paced runs, default 1)
"""
import os, pty, shutil, socket, subprocess, sys, tempfile, threading, time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
MB = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
ZORP = os.path.join(BUILD, "zorp")
LINE_BYTES_PER_SECOND = 115200 / 10  # 8N1
SETUP = bytes([0, 3, 0, 11, 0, 0])   # COM1, 8 data bits, 1 stop bit, 115200, no parity, no flow


def text(size, seed):
    """Printable text in lines of 60, so the log holds one byte per byte received."""
    line = bytes((32 + (seed + i) % 95) for i in range(58)) + b"\r\n"
    out = line * (size // len(line) + 1)
    return out[:size - 2] + b"\r\n"


def workdir(name):
    d = tempfile.mkdtemp(prefix="zorp-lines-" + name + "-")
    shutil.copy(os.path.join(BUILD, "FONT.DAT"), d)
    with open(os.path.join(d, "ZORP.DAT"), "wb") as f:
        f.write(SETUP)
    return d


def start(d, line):
    env = dict(os.environ, ZORP_VIDEO="none")
    env.pop("ZORP_COM1", None)
    return subprocess.Popen([ZORP, line], cwd=d, env=env, stdin=subprocess.PIPE,
                            stderr=open(os.path.join(d, "err.txt"), "wb"))


def log_size(d):
    try:
        return os.path.getsize(os.path.join(d, "ZORP.LOG"))
    except OSError:
        return 0


def wait_for_log(d, size, limit):
    """Seconds until the log holds `size` bytes (or limit passed), measured from now."""
    begin = time.monotonic()
    last, last_change = -1, begin
    while time.monotonic() - begin < limit:
        n = log_size(d)
        if n >= size:
            return time.monotonic() - begin
        if n != last:
            last, last_change = n, time.monotonic()
        elif time.monotonic() - last_change > 10:
            break  # nothing new for ten seconds: the rest is lost
        time.sleep(0.005)
    return time.monotonic() - begin


def finish(zorp, d, sent):
    zorp.stdin.write(b"\x1bx")
    zorp.stdin.flush()
    zorp.wait(timeout=20)
    with open(os.path.join(d, "ZORP.LOG"), "rb") as f:
        log = f.read()
    exact = log == sent
    shutil.rmtree(d, ignore_errors=True)
    return len(sent) - len(log), exact


results = {}


def run_pty(size):
    d = workdir("pty")
    master, slave = pty.openpty()
    path = os.ttyname(slave)
    zorp = start(d, path)
    time.sleep(0.5)
    data = text(size, 1)
    # The kernel holds what zorp has not read yet; zorp reads it at the bit rate.
    def write_all():
        for i in range(0, len(data), 4096):
            os.write(master, data[i:i + 4096])
    writer = threading.Thread(target=write_all)
    writer.start()
    seconds = wait_for_log(d, size, size / LINE_BYTES_PER_SECOND * 2 + 30)
    writer.join()
    results["pty"] = (size, seconds) + finish(zorp, d, data)
    os.close(master)
    os.close(slave)


def run_udp(size):
    d = workdir("udp")
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    zorp = start(d, "udp:%d" % port)
    time.sleep(0.5)
    data = text(size, 2)
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    begin = time.monotonic()
    for i in range(0, len(data), 1024):  # a calculator emulator's pace is far slower
        out.sendto(data[i:i + 1024], ("127.0.0.1", port))
        time.sleep(0.0005)
    wait_for_log(d, size, size / LINE_BYTES_PER_SECOND * 2 + 30)
    results["udp"] = (size, time.monotonic() - begin) + finish(zorp, d, data)


def run_tcp(size):
    d = workdir("tcp")
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    zorp = start(d, "tcp:127.0.0.1:%d" % port)
    conn, _ = server.accept()
    time.sleep(0.5)
    data = text(size, 3)
    sender = threading.Thread(target=conn.sendall, args=(data,))
    begin = time.monotonic()
    sender.start()
    wait_for_log(d, size, size / LINE_BYTES_PER_SECOND * 2 + 30)
    results["tcp"] = (size, time.monotonic() - begin) + finish(zorp, d, data)
    sender.join()
    conn.close()
    server.close()


def run_fifo(size):
    d = workdir("fifo")
    fifo = os.path.join(d, "line")
    os.mkfifo(fifo)
    zorp = start(d, fifo)
    fd = os.open(fifo, os.O_WRONLY)
    time.sleep(0.5)
    data = text(size, 4)
    begin = time.monotonic()
    view = memoryview(data)
    while view:
        n = os.write(fd, view[:1 << 20])
        view = view[n:]
    wait_for_log(d, size, 120)
    seconds = time.monotonic() - begin
    os.close(fd)
    results["fifo"] = (size, seconds) + finish(zorp, d, data)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def idle_waiting(seconds=10):
    d = workdir("gone")
    master, slave = pty.openpty()
    link = os.path.join(d, "ttyUSB0")
    os.symlink(os.ttyname(slave), link)
    zorp = start(d, "./ttyUSB0")
    time.sleep(1)
    os.close(master)
    os.close(slave)
    os.remove(link)
    time.sleep(1)
    before = cpu_seconds(zorp.pid)
    time.sleep(seconds)
    used = cpu_seconds(zorp.pid) - before
    finish(zorp, d, b"")
    return 100 * used / seconds


paced = int(MB * 1000000)
threads = [threading.Thread(target=f, args=(paced,)) for f in (run_pty, run_udp, run_tcp)]
for t in threads:
    t.start()
for t in threads:
    t.join()
run_fifo(10 * 1000000)
idle = idle_waiting()

print("line   bytes      lost  exact  seconds  x line time (115200 8N1)")
for name in ("pty", "udp", "tcp", "fifo"):
    size, seconds, lost, exact = results[name]
    line_time = size / LINE_BYTES_PER_SECOND
    print("%-5s %9d %6d  %-5s %8.2f  %.4f" % (name, size, lost, "yes" if exact else "no", seconds, seconds / line_time))
size, seconds, _, _ = results["pty"]
print("pacing error over %.0f s (pty): %+.3f%%" % (seconds, 100 * (seconds / (size / LINE_BYTES_PER_SECOND) - 1)))
print("fifo: %.0f x the line rate; within %.4f of the 115200-baud time" % (
    (results["fifo"][0] / LINE_BYTES_PER_SECOND) / results["fifo"][1], results["fifo"][1] / (results["fifo"][0] / LINE_BYTES_PER_SECOND)))
print("idle CPU waiting for a vanished line: %.2f%% of one core" % idle)
