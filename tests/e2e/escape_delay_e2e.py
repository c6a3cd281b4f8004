"""End to end: ESCDELAY on the real program, on a pseudo-terminal driven
directly (no multiplexer between): how long a lone Esc waits before it
takes an edit back.

The wait is measured from the write of the Esc to the first byte of the
redrawn field. Its lower bound is the delay itself and holds under any
load (the program cannot act before the delay has passed); its upper
bound is ten times the delay or more, so that a slow machine does not
fail it. A value that is no number, negative or above 10000 ms is the
default of 25 ms.

usage: escape_delay_e2e.py PROGRAM SAMPLE_IMAGE
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, copy_of, need_ptys, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]


def start(escdelay):
    path = copy_of(SAMPLE)
    env = {k: v for k, v in os.environ.items() if k != "ESCDELAY"}
    env.update(TERM="xterm", LC_ALL="C.UTF-8")
    if escdelay is not None:
        env["ESCDELAY"] = escdelay
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execve(PROGRAM, [PROGRAM, path], env)
    return pid, fd


def read_until_quiet(fd, quiet, limit=10.0):
    """What the program writes until it is silent for `quiet` seconds."""
    out, end = b"", time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return out
        try:
            out += os.read(fd, 65536)
        except OSError:
            return out
    raise Failure(f"still writing after {limit} s: {out[-200:]!r}")


def first_output_after(fd, data, limit):
    """Seconds from writing `data` to the first byte the program writes."""
    t0 = time.monotonic()
    os.write(fd, data)
    ready, _, _ = select.select([fd], [], [], limit)
    if not ready:
        raise Failure(f"nothing written {limit} s after {data!r}")
    t = time.monotonic() - t0
    os.read(fd, 65536)
    return t


def esc_wait(escdelay, limit):
    """In an edit of field C: how long a lone Esc takes to take it back."""
    pid, fd = start(escdelay)
    try:
        if b"Konfiguration" not in read_until_quiet(fd, 0.5):
            raise Failure("no form")
        for key in (b"C", b"Z"):  # the edit begins; its first key clears the field
            os.write(fd, key)
            read_until_quiet(fd, 0.3)
        waited = first_output_after(fd, b"\x1b", limit)
        read_until_quiet(fd, 0.3)
        os.write(fd, b"Q")
        read_until_quiet(fd, 0.3)
        end = time.monotonic() + 10
        while time.monotonic() < end:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                if os.waitstatus_to_exitcode(status) != 0:
                    raise Failure(f"Q: exit {os.waitstatus_to_exitcode(status)}")
                return waited * 1000
            time.sleep(0.05)
        raise Failure("Q did not end the program: the Esc was not read as Esc")
    finally:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(fd)


# ESCDELAY, the least wait it gives (ms), the most a loaded machine may add
CASES = [(None, 25, 500), ("", 25, 500), ("0", 0, 250), ("10", 10, 250), ("25", 25, 500),
         ("500", 500, 5000), ("abc", 25, 500), ("500ms", 25, 500), ("-5", 25, 500),
         ("10001", 25, 500)]


def test_a_lone_esc_waits_the_delay_escdelay_gives():
    need_ptys()
    for escdelay, least, most in CASES:
        ms = esc_wait(escdelay, most / 1000 + 5)
        if not least <= ms < most:
            raise Failure(f"ESCDELAY={escdelay!r}: Esc acted after {ms:.0f} ms,"
                          f" not within {least} to {most} ms")


run_tests([test_a_lone_esc_waits_the_delay_escdelay_gives])
