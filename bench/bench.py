"""Terminal benchmark: what the program sends to an 80 x 25 terminal, and
how fast, against a plain ncursesw program that draws the same screen.

usage: bench.py PROGRAM FLOOR SAMPLE_IMAGE [RUNS]

Each run starts the program on a pseudo-terminal of exactly 80 x 25 with
TERM=xterm-256color and a UTF-8 locale. An action's bytes are all that the
program sends until it has been quiet for QUIET seconds; its time runs from
the key to the last of those bytes. It reports; it never fails a build.
"""
import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import sys
import tempfile
import termios
import time

QUIET = 0.15
ENV = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
ENV.pop("ESCDELAY", None)
LABELS = ["A) Modemtyp :", "Q) Konfiguration beenden, Aenderungen nicht speichern",
          "Zu simulierende Funktionstaste", "F2", "1.48", "Wählen"]


class Term:
    """A program on a pseudo-terminal of 80 x 25."""

    def __init__(self, argv):
        self.start = time.monotonic()
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.execvpe(argv[0], argv, ENV)
        self.pid, self.fd = pid, fd

    def read_burst(self, since):
        """Bytes until QUIET seconds pass without output (or the end), and
        the time from `since` to the first and the last of them."""
        data, first, last, ended = b"", None, None, False
        while True:
            r, _, _ = select.select([self.fd], [], [], QUIET)
            if not r:
                break
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:  # the program ended and the terminal closed
                ended = True
                break
            if not chunk:
                ended = True
                break
            now = time.monotonic()
            first = first or now
            last = now
            data += chunk
        to = (lambda t: (t - since) * 1000 if t else 0.0)
        return data, to(first), to(last), ended

    def send(self, keys):
        t = time.monotonic()
        os.write(self.fd, keys)
        return t

    def action(self, keys):
        data, first, last, _ = self.read_burst(self.send(keys))
        return len(data), last, first

    def peak_kib(self):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def finish(self, key=b"q"):
        t = self.send(key)
        data, _, last = b"", None, None
        while True:
            chunk, _, last_ms, ended = self.read_burst(t)
            data += chunk
            last = last_ms if chunk else last
            if ended:
                break
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        return len(data), last or 0.0


def first_paint(term, check):
    data, _, last, _ = term.read_burst(term.start)
    if check:
        text = data.decode("utf-8", "replace")
        missing = [l for l in LABELS if l not in text]
        if missing:
            raise SystemExit(f"first paint incomplete, missing {missing}")
    return len(data), last


def one_run(program, image):
    t = Term([program, image])
    r = {}
    r["first paint"] = first_paint(t, True)
    r["A (1st press)"] = t.action(b"a")[:2]
    r["A (2nd press)"] = t.action(b"a")[:2]
    r["M"] = t.action(b"m")[:2]
    r["ignored key Z"] = t.action(b"z")[:2]
    t.action(b"f")
    r["F entry 440 + Enter"] = t.action(b"440\r")[:2]
    t.action(b"c")
    r["one character into C"] = t.action(b"x")[:2]
    n, last, first = t.action(b"\x1b")
    r["Esc out of an edit"] = (n, last)
    r["Esc to editor left"] = (None, first)
    peak = t.peak_kib()
    r["end after Q"] = t.finish()
    r["peak memory KiB"] = (peak, None)
    return r


def floor_run(floor):
    t = Term([floor])
    r = {"first paint": first_paint(t, False)}
    r["end after Q"] = t.finish()
    return r


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None, "-"
    med = statistics.median(values)
    return med, f"{med:9.1f}  [{min(values):.1f} .. {max(values):.1f}]"


def main():
    program, floor, sample = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    work = tempfile.mkdtemp(prefix="vadizozo-bench-")
    image = os.path.join(work, "VOXAM.COM")
    ours, base = [], []
    for _ in range(runs):  # side by side, one of each in turn
        shutil.copyfile(sample, image)
        ours.append(one_run(program, image))
        base.append(floor_run(floor))
    shutil.rmtree(work)

    print(f"VADIZOZO terminal benchmark: {runs} runs, 80 x 25, TERM=xterm-256color")
    print(f"{'':24} {'bytes: median [range]':34} {'ms: median [range]':34}")
    medians = {}
    for name in ours[0]:
        b = summary([r[name][0] for r in ours])
        ms = summary([r[name][1] for r in ours])
        medians[name] = (b[0], ms[0])
        print(f"{name:24} {b[1]:34} {ms[1]:34}")
    print("floor (plain ncursesw program, same 24 rows):")
    for name in base[0]:
        b = summary([r[name][0] for r in base])
        ms = summary([r[name][1] for r in base])
        medians["floor " + name] = (b[0], ms[0])
        print(f"{name:24} {b[1]:34} {ms[1]:34}")
    print("ratios to the floor (medians):")
    for name in ("first paint", "end after Q"):
        ob, oms = medians[name]
        fb, fms = medians["floor " + name]
        print(f"{name:24} bytes {ob / fb:5.2f} x    time {oms / fms:5.2f} x")
    print("targets:")
    checks = [
        ("first paint bytes <= floor's", medians["first paint"][0] <= medians["floor first paint"][0]),
        ("toggling A <= 26 bytes", max(medians["A (1st press)"][0], medians["A (2nd press)"][0]) <= 26),
        ("ignored key 0 bytes", medians["ignored key Z"][0] == 0),
        ("Esc leaves an edit within 50 ms", medians["Esc to editor left"][1] <= 50),
        ("startup <= 1.3 x floor's", medians["first paint"][1] <= 1.3 * medians["floor first paint"][1]),
        ("peak memory <= 3.0 MB", medians["peak memory KiB"][0] <= 3.0 * 1000 * 1000 / 1024),
    ]
    for text, ok in checks:
        print(f"  {'met    ' if ok else 'MISSED '} {text}")


main()
