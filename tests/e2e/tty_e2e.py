"""End to end: the form on the controlling terminal whatever the standard
streams are, no controlling terminal at all, the key waits under a storm of
signals, and ending signals while the program runs on in the background.

usage: tty_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, closing_line, copy_of, cursor_visible, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
SAMPLE_BYTES = open(SAMPLE, "rb").read()
TERM = {"TERM": "xterm-256color"}
E = b"\x1b"
ROW_C = '│ C) Sprachdatei "Hallo" : '
FIELD_C = slice(209, 259)
SAVED = "Aenderungen gespeichert."


def field_c(path):
    return open(path, "rb").read()[FIELD_C]


def given_back(pane, what):
    stty = pane.stty()
    if any(mode not in stty for mode in ("icanon", "echo", "isig", "icrnl")):
        raise Failure(f"{what}: terminal left raw: {' '.join(stty)}")
    if pane.info("#{alternate_on}") != "0" or not cursor_visible(pane):
        raise Failure(f"{what}: alternate screen or hidden cursor left")


def run_in_shell(shell, words):
    """The program run by `shell -c words` ("$0" the program, "$1" a copy of
    the sample, "$2" a log beside it) in a pane: the pane, the copy, the log."""
    path = copy_of(SAMPLE)
    log = os.path.join(os.path.dirname(path), "log")
    return Pane(shell, ["-c", words, PROGRAM, path, log], extra_env=TERM), path, log


def typing_in_c(pane):
    """Waits for the form, then starts an edit of field C and types xyz."""
    pane.wait_text(24, "╘═ Wählen")
    pane.keys("c")
    pane.wait("the editor", lambda: cursor_visible(pane))
    pane.type("xyz")
    pane.wait_text(7, ROW_C + "xyz ")


def edit_c_and_save(pane, text):
    pane.wait_text(24, "╘═ Wählen")
    pane.keys("c")
    pane.wait("the editor", lambda: cursor_visible(pane))
    pane.type(text)
    pane.keys("Enter")
    pane.wait_text(7, ROW_C + text)
    pane.keys("s")


# -- the standard streams elsewhere ---------------------------------------

# shell words around the program ("$0" is it, "$1" the file, "$2" the log),
# and whether the two closing lines land in the log (else on the screen)
REDIRECTED = [
    ("standard output to a file", 'exec "$0" "$1" > "$2"', True),
    ("standard input from /dev/null", 'exec "$0" "$1" < /dev/null', False),
    ("both", 'exec "$0" "$1" < /dev/null > "$2"', True),
    ("standard output to a pipe", 'set -o pipefail; "$0" "$1" | cat > "$2"', True),
    ("standard error to a file as well", 'exec "$0" "$1" < /dev/null > "$2" 2> "$2.err"', True),
]


def test_the_form_on_the_terminal_with_the_streams_redirected():
    for what, words, to_log in REDIRECTED:
        pane, path, log = run_in_shell("bash", words)
        try:
            edit_c_and_save(pane, "NEU.VOC")
            if pane.exit_code() != 0:
                raise Failure(f"{what}: exit code")
            given_back(pane, what)
            lines = [SAVED, "", closing_line(path), ""]
            if to_log:
                got = open(log).read()
                if got != "\n".join(lines) + "\n":
                    raise Failure(f"{what}: log {got!r}")
                if any(pane.lines()[:3]):
                    raise Failure(f"{what}: lines on the screen: {pane.lines()[:3]}")
            elif pane.lines()[:3] != lines[:3]:
                raise Failure(f"{what}: screen {pane.lines()[:3]}")
            if field_c(path) != b"NEU.VOC".ljust(50):
                raise Failure(f"{what}: not saved: {field_c(path)!r}")
        finally:
            pane.close()


def test_without_a_controlling_terminal_exit_3():
    # setsid: a session of its own, no controlling terminal, although the
    # pane's terminal is still on the standard streams in the first row
    for what, words in [("streams on the pane", 'exec setsid -w "$0" "$1"'),
                        ("streams redirected", 'exec setsid -w "$0" "$1" < /dev/null > "$2"')]:
        pane, path, log = run_in_shell("sh", words)
        try:
            code = pane.exit_code()
            text = "".join(pane.lines())
            if code != 3 or "VADIZOZO: Kein steuerndes Terminal (/dev/tty:" not in text:
                raise Failure(f"{what}: exit {code}:\n" + "\n".join(pane.lines()))
            if "Wählen" in text or os.path.exists(log) and open(log).read():
                raise Failure(f"{what}: the form or a line was written")
            if open(path, "rb").read() != SAMPLE_BYTES:
                raise Failure(f"{what}: file changed")
        finally:
            pane.close()


def test_the_terminal_gone_ends_it_in_an_edit():
    # the window closed: the terminal hangs up, whatever standard output is
    for what, words in [("streams on the pane", 'exec "$0" "$1"'),
                        ("standard output to a file", 'exec "$0" "$1" > "$2"')]:
        pane, path, _ = run_in_shell("sh", words)
        try:
            typing_in_c(pane)
            pid = pane.program_pid()
            pane.tmux("kill-server")
            never_stopped_until_gone(pid, 1.0)
            if open(path, "rb").read() != SAMPLE_BYTES:
                raise Failure(f"{what}: file changed")
        finally:
            pane.close()


# -- waits under a storm of signals ---------------------------------------

class Storm:
    """Sends `sig` to pid every `period` seconds until stopped."""

    def __init__(self, pid, sig=signal.SIGWINCH, period=0.010):
        self.pid, self.sig, self.period = pid, sig, period
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while not self.done.wait(self.period):
            try:
                os.kill(self.pid, self.sig)
            except ProcessLookupError:
                return

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.thread.join()


# what is sent in an edit of field C (after "xyz" typed), the pause, what
# follows, and field C once saved
P = E + b"[200~"
ESC_THEN_S = ("Esc then s: the edit taken back, then saved", E, 0.3, b"s", b"HALLO.VOC")
STORM_CASES = [
    ESC_THEN_S,
    ("an unterminated paste ends in its bound", P + b"ab", 0.6, b"\rs", b"xyzab"),
    ("a paste's end cut after ESC[20 waits for the rest", P + b"ab" + E + b"[20", 0.06,
     b"1~\rs", b"xyzab"),
    ("an unterminated reply ends in its bound", E + b"]11;rgb:1/2/3", 0.6, b"\rs", b"xyz"),
]


def storm_case(first, pause, then, storm):
    """Runs one case, with `storm` (a signal) sent every 10 ms, or none;
    field C once saved, or what went wrong."""
    pane, path, _ = run_in_shell("sh", 'exec "$0" "$1"')
    try:
        typing_in_c(pane)
        with Storm(pane.program_pid(), storm or signal.SIGWINCH, 0.010 if storm else 3600):
            pane.send_bytes(first)
            time.sleep(pause)
            pane.send_bytes(then)
            try:
                code = pane.exit_code(timeout=5)
            except Failure:
                return "still running, row 7: " + pane.lines()[6]
        return field_c(path).rstrip() if code == 0 else f"exit {code}"
    finally:
        pane.close()


def test_a_storm_of_signals_never_holds_a_wait_open():
    wrong = []
    # the resize of a window dragged, for every case; a held signal of
    # another kind (a continue, each drawing the form anew) and one the
    # program does not catch, for the Esc delay
    runs = [(case, storm) for case in STORM_CASES for storm in (None, signal.SIGWINCH)]
    runs += [(ESC_THEN_S, signal.SIGCONT), (ESC_THEN_S, signal.SIGCHLD)]
    for (what, first, pause, then, field), storm in runs:
        got = storm_case(first, pause, then, storm)
        if got != field:
            under = f" under {signal.Signals(storm).name} every 10 ms" if storm else ""
            wrong.append(f"{what}{under}: {got!r}")
    if wrong:
        raise Failure("\n".join(wrong))


# -- signals in the background --------------------------------------------

def proc_state(pid):
    """The process's state letter and its terminal's foreground group; None
    once it has gone (a zombie has gone too)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):  # gone before or while read
        return None
    return None if fields[0] in "ZX" else (fields[0], int(fields[5]))


def in_a_shell(pane, path):
    """An interactive bash in the pane, the program started from it as a job;
    the program's pid."""
    pane.wait("the prompt", lambda: any(line.startswith("$") for line in pane.lines()))
    pane.type("set -b")  # job notices at once, not at the next prompt
    pane.keys("Enter")
    pane.type(f"{PROGRAM} {path}")
    pane.keys("Enter")
    pane.wait_text(24, "╘═ Wählen")
    shell = pane.program_pid()
    r = subprocess.run(["pgrep", "-P", str(shell)], capture_output=True, text=True)
    return int(r.stdout.split()[0])


def ttou_blocked(pid):
    """Whether pid holds SIGTTOU back now (it may only around its check)."""
    with open(f"/proc/{pid}/status") as f:
        mask = next(int(l.split()[1], 16) for l in f if l.startswith("SigBlk:"))
    return bool(mask >> (signal.SIGTTOU - 1) & 1)


def never_stopped_until_gone(pid, timeout):
    """Watches pid until it has gone; fails where it stops or outlives timeout."""
    end = time.monotonic() + timeout
    while (state := proc_state(pid)) is not None:
        if state[0] in "Tt":
            raise Failure("stopped itself")
        if time.monotonic() > end:
            raise Failure(f"still there after {timeout} s (state {state[0]})")
        time.sleep(0.002)


def test_an_ending_signal_in_the_background_ends_it_at_once():
    for sig, notice in ((signal.SIGTERM, "Terminated"), (signal.SIGHUP, "Hangup")):
        name = signal.Signals(sig).name
        path = copy_of(SAMPLE)
        pane = Pane("bash", ["--norc", "--noprofile", "-i"],
                    extra_env=dict(TERM, PS1="$ ", HISTFILE="/dev/null"))
        record = os.path.join(pane.dir, "output")
        try:
            pid = in_a_shell(pane, path)
            pane.keys("c")  # in an edit: the block cursor shown
            pane.wait("the editor", lambda: cursor_visible(pane))
            os.kill(pid, signal.SIGSTOP)
            pane.wait("the shell to take the terminal",
                      lambda: (s := proc_state(pid)) and s[1] != os.getpgid(pid))
            pane.wait("the shell's notice", lambda: any("Stopped" in l for l in pane.lines()))
            tty = pane.info("#{pane_tty}")
            modes = os.popen(f"stty -a -F {tty}").read()
            pane.record_output(record)
            os.kill(pid, signal.SIGCONT)  # on in the background; the shell keeps the terminal
            for _ in range(3):
                time.sleep(0.1)
                os.kill(pid, signal.SIGWINCH)
            time.sleep(0.1)
            if proc_state(pid) is None or proc_state(pid)[0] in "Tt":
                raise Failure(f"{name}: not running on in the background: {proc_state(pid)}")
            if ttou_blocked(pid):
                raise Failure(f"{name}: SIGTTOU held back while waiting for the foreground")
            os.kill(pid, sig)
            never_stopped_until_gone(pid, 1.0)
            pane.wait(f"the shell's notice {notice}",
                      lambda: any(notice in l for l in pane.lines()), timeout=3)
            if os.popen(f"stty -a -F {tty}").read() != modes:
                raise Failure(f"{name}: the shell's terminal modes were changed")
            out = open(record, "rb").read()
            for sent in (b"\x1b[?1049l", b"\x1b[?25h", b"\x1b[2J", b"\x1b[0 q"):
                if sent in out:
                    raise Failure(f"{name}: {sent!r} sent from the background: {out!r}")
            if open(path, "rb").read() != SAMPLE_BYTES:
                raise Failure(f"{name}: file changed")
        finally:
            pane.close()


def test_the_terminal_gone_while_waiting_for_the_foreground_ends_it():
    # continued in the background, then the window closed with no shell left
    # to pass a hangup on: the terminal's end alone must end it
    path = copy_of(SAMPLE)
    pane = Pane("bash", ["--norc", "--noprofile", "-i"],
                extra_env=dict(TERM, PS1="$ ", HISTFILE="/dev/null"))
    pid = None
    try:
        pid = in_a_shell(pane, path)
        shell = pane.program_pid()
        os.kill(pid, signal.SIGSTOP)
        pane.wait("the shell to take the terminal",
                  lambda: (s := proc_state(pid)) and s[1] != os.getpgid(pid))
        os.kill(pid, signal.SIGCONT)  # on in the background, waiting for the foreground
        time.sleep(0.3)
        if proc_state(pid) is None or proc_state(pid)[0] in "Tt":
            raise Failure(f"not running on in the background: {proc_state(pid)}")
        os.kill(shell, signal.SIGKILL)
        pane.tmux("kill-server")
        never_stopped_until_gone(pid, 1.5)
        if open(path, "rb").read() != SAMPLE_BYTES:
            raise Failure("file changed")
    finally:
        if pid and proc_state(pid):  # left running: not to outlive the test
            os.kill(pid, signal.SIGKILL)
        pane.close()


run_tests([
    test_the_form_on_the_terminal_with_the_streams_redirected,
    test_without_a_controlling_terminal_exit_3,
    test_the_terminal_gone_ends_it_in_an_edit,
    test_a_storm_of_signals_never_holds_a_wait_open,
    test_an_ending_signal_in_the_background_ends_it_at_once,
    test_the_terminal_gone_while_waiting_for_the_foreground_ends_it,
])
