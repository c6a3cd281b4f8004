"""End to end: every byte on a real terminal, the cursor's shape, terminals
that cannot show the form, and every signal that ends or stops the program.

usage: terminal_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, Skip, copy_of, cursor_visible, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
SAMPLE_BYTES = open(SAMPLE, "rb").read()
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
ACTING = (7, 8, 10, 13)  # bell, back, down, column 1: they write no cell

# field: first byte in the image, width shown, column and row on the form
FIELDS = [(209, 50, 28, 7), (260, 50, 28, 8), (115, 35, 42, 16), (153, 33, 45, 17)]


def glyph(b):
    if b < 32:
        return LOW_GLYPHS[b]
    if b == 127:
        return "⌂"
    return bytes([b]).decode("cp437")


def image_with(values):
    """The sample with the four fields filled from `values`, in order."""
    img, k = bytearray(SAMPLE_BYTES), 0
    for off, width, _, _ in FIELDS:
        chunk = values[k:k + width]
        img[off:off + len(chunk)] = bytes(chunk)
        k += width
    return bytes(img)


def started(image, term="xterm-256color"):
    path = os.path.join(tempfile.mkdtemp(prefix="vadizozo-t-"), "VOXAM.COM")
    with open(path, "wb") as f:
        f.write(image)
    pane = Pane(PROGRAM, [path], extra_env={"TERM": term})
    pane.wait_text(24, "╘═ Wählen")
    return pane, path


def test_every_byte_shows_in_every_field():
    shown = [b for b in range(256) if b not in ACTING]
    # two images for the 252 bytes that show a glyph, one with the four
    # acting bytes at the end of each field, where they write nothing
    images = [shown[:168], shown[168:]]
    images.append([0x41] * 49 + [7] + [0x41] * 49 + [8] + [0x41] * 34 + [10] + [0x41] * 32 + [13])
    for values in images:
        values = values + [0x41] * (168 - len(values))
        pane, path = started(image_with(values))
        try:
            rows = pane.raw_lines()
            k = 0
            for off, width, col, row in FIELDS:
                for n in range(width):
                    b = values[k + n]
                    want = " " if b in ACTING or (n == 0 and b == 0) else glyph(b)
                    got = rows[row - 1][col - 1 + n]
                    if got != want:
                        raise Failure(f"byte {b} at column {col + n} row {row}: {got!r}, not {want!r}")
                k += width
            pane.keys("q")
            if pane.exit_code() != 0:
                raise Failure("exit code")
        finally:
            pane.close()


def output_of(pane, path):
    with open(path, "rb") as f:
        return f.read()


def test_block_cursor_before_the_first_key_and_the_users_shape_after():
    pane, _ = started(SAMPLE_BYTES)
    record = os.path.join(pane.dir, "output")
    try:
        pane.record_output(record)
        pane.keys("c")
        pane.wait("the block shape", lambda: b"\x1b[2 q" in output_of(pane, record))
        if not cursor_visible(pane):
            raise Failure("no cursor while editing")
        pane.keys("Escape")
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        pane.keys("q")
        pane.exit_code()
        out = output_of(pane, record)
        if out.rfind(b"\x1b[0 q") < out.rfind(b"\x1b[2 q"):
            raise Failure(f"the shape is not given back: {out[-200:]!r}")
        if not cursor_visible(pane):
            raise Failure("cursor left hidden")
    finally:
        pane.close()


def test_no_shape_request_where_the_terminal_has_none():
    pane, _ = started(SAMPLE_BYTES, term="screen")
    record = os.path.join(pane.dir, "output")
    try:
        pane.record_output(record)
        pane.keys("c")
        pane.wait("the editor's cursor", lambda: cursor_visible(pane))
        pane.keys("Escape")
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        pane.keys("q")
        pane.exit_code()
        if b" q" in output_of(pane, record):
            raise Failure("a DECSCUSR request went to a terminal without Ss")
    finally:
        pane.close()


# Every signal that ends the process from outside, the real-time ones
# included; SIGSEGV stands for the faults, which end it at once.
NAMED = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTRAP, signal.SIGABRT,
         signal.SIGUSR1, signal.SIGUSR2, signal.SIGPIPE, signal.SIGALRM, signal.SIGTERM,
         signal.SIGSTKFLT, signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO,
         signal.SIGPWR, signal.SIGSYS, signal.SIGSEGV]
REAL_TIME = list(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))


def given_back(pane, name):
    """The terminal as the shell had it: canonical, echo, normal screen,
    cursor shown."""
    stty = pane.stty()
    if any(mode not in stty for mode in ("icanon", "echo", "isig", "icrnl")):
        raise Failure(f"{name}: terminal left raw: {' '.join(stty)}")
    if pane.info("#{alternate_on}") != "0" or not cursor_visible(pane):
        raise Failure(f"{name}: alternate screen or hidden cursor left")


def ended_by(pane, sig, path, name):
    code = pane.exit_code()
    if code != 128 + sig:
        raise Failure(f"{name}: exit code {code}")
    given_back(pane, name)
    if open(path, "rb").read() != SAMPLE_BYTES:
        raise Failure(f"{name}: file changed")


def test_every_ending_signal_gives_the_terminal_back():
    edge_real_time = [signal.SIGRTMIN, signal.SIGRTMIN + 1, signal.SIGRTMAX]
    for sig in NAMED + edge_real_time:  # inside an edit, with the block cursor shown
        name = f"signal {sig}"
        pane, path = started(SAMPLE_BYTES)
        record = os.path.join(pane.dir, "output")
        try:
            pane.record_output(record)
            pane.keys("d")
            pane.wait("the block shape", lambda: b"\x1b[2 q" in output_of(pane, record))
            pane.type("ZZZ")
            pane.wait_text(8, "│ D)  \"Ich leite weiter\" : ZZZ")
            os.kill(pane.program_pid(), sig)
            ended_by(pane, sig, path, name)
            out = output_of(pane, record)
            if out.rfind(b"\x1b[0 q") < out.rfind(b"\x1b[2 q"):
                raise Failure(f"{name}: block shape left")
            if out.rfind(b"\x1b[?2004l") < out.rfind(b"\x1b[?2004h"):
                raise Failure(f"{name}: bracketed paste left on")
        finally:
            pane.close()
    for sig in NAMED + REAL_TIME:  # on the form
        pane, path = started(SAMPLE_BYTES)
        try:
            os.kill(pane.program_pid(), sig)
            ended_by(pane, sig, path, f"signal {sig} on the form")
        finally:
            pane.close()


def test_a_signal_during_a_slow_save_acts_after_it():
    if not shutil.which("strace"):
        raise Skip("strace is not installed")
    for sig in (signal.SIGQUIT, signal.SIGABRT, signal.SIGPWR, signal.SIGTERM):
        path = copy_of(SAMPLE)
        d = os.path.dirname(path)
        # the flush of the new file takes a second, as on a slow stick
        pane = Pane("strace", ["-o", "/dev/null", "-e", "inject=fsync:delay_enter=1000000",
                               PROGRAM, path],
                    extra_env={"TERM": "xterm-256color", "ASAN_OPTIONS": "detect_leaks=0"})
        try:
            pane.wait_text(24, "╘═ Wählen", timeout=30)
            pane.keys("a")
            pane.wait_text(3, "│ A) Modemtyp : ZyXEL U1496 B/E/S  ")
            program = int(subprocess.run(["pgrep", "-P", str(pane.program_pid())],
                                         capture_output=True, text=True).stdout.split()[0])
            pane.keys("s")
            pane.wait("the save", lambda: any(n.startswith("VZ") for n in os.listdir(d)))
            os.kill(program, sig)
            code = pane.exit_code(timeout=30)
            screen = "".join(pane.lines())
        finally:
            pane.close()
        name = signal.Signals(sig).name
        saved = bytearray(SAMPLE_BYTES)
        saved[324], saved[318] = 0, ord("q")
        if code != 128 + sig or "Aenderungen gespeichert." not in screen:
            raise Failure(f"{name}: exit {code}:\n{screen}")
        if open(path, "rb").read() != bytes(saved) or os.listdir(d) != ["VOXAM.COM"]:
            raise Failure(f"{name}: save cut short: {os.listdir(d)}")


# A shell with job control, as a user's: the program runs as its own job,
# and once it has stopped the shell waits for `go` before `fg` resumes it.
JOB_SHELL = ('set -m; "$0" "$1"; touch "$2/stopped"; '
             'while [ ! -e "$2/go" ]; do sleep 0.05; done; fg')


def stopped_in_an_edit(pane, marks, sig):
    """Types ab into field C, then stops the program with sig; its tty."""
    pane.wait_text(24, "╘═ Wählen")
    pane.keys("c")
    pane.wait("the editor", lambda: cursor_visible(pane))
    pane.type("ab")
    pane.wait_text(7, '│ C) Sprachdatei "Hallo" : ab ')
    tty = pane.info("#{pane_tty}")
    r = subprocess.run(["pgrep", "-f", "-t", tty[len("/dev/"):], "^" + PROGRAM],
                       capture_output=True, text=True)
    os.kill(int(r.stdout.split()[0]), sig)
    pane.wait("the program to stop", lambda: os.path.exists(os.path.join(marks, "stopped")))
    return tty


def test_suspended_from_outside_gives_the_terminal_back_and_goes_on():
    path = copy_of(SAMPLE)
    marks = tempfile.mkdtemp(prefix="vadizozo-job-")
    pane = Pane("bash", ["-c", JOB_SHELL, PROGRAM, path, marks],
                extra_env={"TERM": "xterm-256color"})
    try:
        tty = stopped_in_an_edit(pane, marks, signal.SIGTSTP)
        stty = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True).stdout
        if any(mode not in stty.split() for mode in ("icanon", "echo", "isig")):
            raise Failure("terminal raw while stopped: " + stty)
        if pane.info("#{alternate_on}") != "0" or not cursor_visible(pane):
            raise Failure("alternate screen or hidden cursor while stopped")
        open(os.path.join(marks, "go"), "w").close()
        pane.wait_text(24, "╘═ Wählen")
        pane.wait_text(7, '│ C) Sprachdatei "Hallo" : ab ')
        pane.type("c")
        pane.keys("Enter")
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        pane.keys("s")
        if pane.exit_code() != 0:
            raise Failure("exit code")
        if open(path, "rb").read()[209:259] != b"abc".ljust(50):
            raise Failure("the edit did not go on")
    finally:
        pane.close()


def test_stopped_and_continued_from_outside_the_form_comes_back():
    path = copy_of(SAMPLE)
    marks = tempfile.mkdtemp(prefix="vadizozo-job-")
    pane = Pane("bash", ["-c", JOB_SHELL, PROGRAM, path, marks],
                extra_env={"TERM": "xterm-256color"})
    try:
        stopped_in_an_edit(pane, marks, signal.SIGSTOP)  # SIGSTOP: nothing the program can see
        open(os.path.join(marks, "go"), "w").close()  # the shell's fg: SIGCONT
        pane.wait_text(24, "╘═ Wählen")
        pane.wait("the form drawn anew", lambda: not any("Stopped" in l for l in pane.lines()))
        pane.wait_text(7, '│ C) Sprachdatei "Hallo" : ab ')
        pane.type("c")
        pane.send_bytes(b"\x1b")  # Esc, then q: two keys, not Alt-q
        pane.wait("the edit taken back", lambda: not cursor_visible(pane))
        pane.keys("c")
        pane.wait("the editor", lambda: cursor_visible(pane))
        pane.type("xy")
        pane.keys("Enter")  # CR in raw mode again, not the shell's ^J
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        pane.keys("s")
        if pane.exit_code() != 0:
            raise Failure("exit code")
        if open(path, "rb").read()[209:259] != b"xy".ljust(50):
            raise Failure("typed after fg: %r" % open(path, "rb").read()[209:259])
    finally:
        pane.close()


def test_continued_in_the_background_it_waits_for_the_foreground():
    path = copy_of(SAMPLE)
    marks = tempfile.mkdtemp(prefix="vadizozo-job-")
    shell = JOB_SHELL.replace("; fg", '; bg; sleep 0.5; jobs > "$2/jobs"; fg')
    pane = Pane("bash", ["-c", shell, PROGRAM, path, marks], extra_env={"TERM": "xterm-256color"})
    try:
        stopped_in_an_edit(pane, marks, signal.SIGSTOP)
        open(os.path.join(marks, "go"), "w").close()  # bg, a while in the background, then fg
        pane.wait("fg", lambda: os.path.exists(os.path.join(marks, "jobs")))
        jobs = open(os.path.join(marks, "jobs")).read()
        if "Running" not in jobs:  # stopped by SIGTTOU it would say Stopped
            raise Failure("in the background: " + jobs)
        pane.wait_text(7, '│ C) Sprachdatei "Hallo" : ab ')
        pane.type("c")
        pane.keys("Enter")
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        pane.keys("s")
        if pane.exit_code() != 0 or open(path, "rb").read()[209:259] != b"abc".ljust(50):
            raise Failure("the edit did not go on")
    finally:
        pane.close()


def test_delete_on_a_terminal_that_sends_del_for_it():
    # tmux does not draw sun's sequences as a sun would: only the keys and
    # the file count here. The terminal's erase character is ^H, as on a sun.
    path = copy_of(SAMPLE)
    pane = Pane("sh", ["-c", 'stty erase ^H && exec "$0" "$1"', PROGRAM, path],
                extra_env={"TERM": "sun"})
    try:
        pane.wait("the form", lambda: any("Wählen" in line for line in pane.lines()))
        pane.keys("c")
        pane.send_bytes(b"\x1b[H")  # Home (kept by every terminal here)
        pane.send_bytes(b"\x7f")    # sun's Delete: removes the H
        pane.send_bytes(b"\x08")    # its Backspace at column 1: nothing
        pane.keys("Enter")
        pane.keys("s")
        if pane.exit_code() != 0:
            raise Failure("exit code")
        if open(path, "rb").read()[209:259] != b"ALLO.VOC".ljust(50):
            raise Failure("field C: %r" % open(path, "rb").read()[209:259])
    finally:
        pane.close()


def test_a_narrow_window_still_says_80_x_25():
    pane, _ = started(SAMPLE_BYTES)
    try:
        for cols in (60, 40, 20, 7):
            pane.tmux("resize-window", "-t", "main", "-x", str(cols), "-y", "25")
            pane.wait(f"the notice at {cols}", lambda: "80 x 25" in "".join(pane.lines()))
        pane.tmux("resize-window", "-t", "main", "-x", "80", "-y", "25")
        pane.wait_text(24, "╘═ Wählen")
    finally:
        pane.close()


def test_keys_behind_the_too_small_notice_do_nothing():
    """Read and dropped while only the notice shows: E then S neither
    toggles nor saves, Esc and a letter are no Alt key later; at 80 x 25
    the form is as it was and its keys act again."""
    pane, path = started(SAMPLE_BYTES)
    try:
        before = pane.styled_lines()
        pane.tmux("resize-window", "-t", "main", "-x", "60", "-y", "20")
        pane.wait("the notice", lambda: pane.lines()[:2] == [
            "Fenster zu klein: VADIZOZO braucht 80 x 25 Zeichen.",
            "Tasten wirken erst, wenn das Fenster gross genug ist."])
        pane.keys("e")
        pane.keys("s")
        pane.keys("Escape")
        time.sleep(0.1)  # past the Esc delay: Esc and the letter apart
        pane.keys("q")
        time.sleep(1)
        if os.path.exists(pane.exit_file):
            raise Failure(f"ended behind the notice, exit {pane.exit_code()}")
        if open(path, "rb").read() != SAMPLE_BYTES:
            raise Failure("the file was written behind the notice")
        pane.tmux("resize-window", "-t", "main", "-x", "80", "-y", "25")
        pane.wait("the form as before", lambda: pane.styled_lines() == before)
        pane.keys("q")
        code = pane.exit_code()
        if code != 0 or open(path, "rb").read() != SAMPLE_BYTES:
            raise Failure(f"Q: exit {code}, file untouched {open(path, 'rb').read() == SAMPLE_BYTES}")
    finally:
        pane.close()


def cursor_place(pane):
    return pane.info("#{cursor_x},#{cursor_y},#{cursor_flag}")


def test_ctrl_l_after_a_terminal_reset_draws_everything_again():
    """The pane reset (modes, alternate screen, cursor, paste reports all
    lost, the screen blank), then Ctrl-L: the form cell for cell, bold
    where it was, the cursor hidden on the form and on its field, visible,
    in an edit, which Ctrl-L does not begin (the field is not cleared)."""
    pane, path = started(SAMPLE_BYTES)
    try:
        for what, first in (("the form", None), ("an edit of C", "c")):
            if first:
                pane.keys(first)
                pane.wait("the edit's cursor", lambda: cursor_visible(pane))
            before, place = pane.styled_lines(), cursor_place(pane)
            pane.tmux("send-keys", "-R", "-t", "main")
            pane.wait(f"{what}: the reset", lambda: "Wählen" not in "".join(pane.lines()))
            pane.keys("C-l")
            pane.wait(f"{what}: drawn again", lambda: pane.styled_lines() == before)
            pane.wait(f"{what}: the cursor as before", lambda: cursor_place(pane) == place)
            if pane.info("#{alternate_on}") != "1":
                raise Failure(f"{what}: not on the alternate screen again")
        pane.type("X")
        pane.wait_text(7, '│ C) Sprachdatei "Hallo" : X ')
        pane.keys("Enter", "q")
        if pane.exit_code() != 0 or open(path, "rb").read() != SAMPLE_BYTES:
            raise Failure("Q after the edit: the file changed or a bad exit")
    finally:
        pane.close()


def test_terminals_that_cannot_show_the_form_are_refused():
    cases = [("dumb", 'Das Terminal "dumb" (TERM) kann den Cursor nicht setzen'),
             ("no-such-term", 'Das Terminal "no-such-term" (TERM) ist unbekannt'),
             ("x\x1b]2;owned\x07", 'Das Terminal "x\\033]2;owned\\007" (TERM) ist unbekannt')]
    for term, message in cases:
        pane = Pane(PROGRAM, [copy_of(SAMPLE)], extra_env={"TERM": term})
        try:
            code = pane.exit_code()
            text = "".join(pane.lines())
            if code != 3 or message not in text or "TERM=xterm-256color" not in text:
                raise Failure(f"{term!r}: exit {code}:\n" + "\n".join(pane.lines()))
            if "owned" in pane.info("#{pane_title}"):
                raise Failure("a TERM value retitled the terminal")
        finally:
            pane.close()


def test_a_hostile_file_name_sends_nothing_to_the_terminal():
    d = tempfile.mkdtemp(prefix="vadizozo-t-")
    name = "a\x1b]2;owned\x07\n\u009b2J-M\u00fcller.COM"  # ESC, BEL, newline, C1, ü
    path = os.path.join(d, name)
    with open(path, "wb") as f:
        f.write(SAMPLE_BYTES)
    pane = Pane(PROGRAM, [path], extra_env={"TERM": "xterm-256color"})
    try:
        pane.wait_text(24, "╘═ Wählen")
        title = pane.lines()[0]
        if "a?]2;owned???2J-Müller.COM" not in title:
            raise Failure("title: " + title)
        pane.keys("q")
        pane.exit_code()
        closing = "".join(pane.lines())
        if "a\\033]2;owned\\007\\012\\x9b2J-Müller.COM ] abgeschlossen" not in closing:
            raise Failure("closing line: " + closing)
        if "owned" in pane.info("#{pane_title}"):
            raise Failure("the name retitled the terminal")
    finally:
        pane.close()


def test_no_utf8_locale_is_refused():
    shim = os.environ.get("VADIZOZO_NO_UTF8_SHIM")
    if not shim:
        raise Skip("the no-UTF-8 shim was not built")
    if "asan" in os.path.basename(PROGRAM):
        raise Skip("the sanitized build cannot run with the no-UTF-8 shim preloaded, as"
                   " AddressSanitizer must be the first library a program loads")
    pane = Pane(PROGRAM, [copy_of(SAMPLE)], extra_env={"LD_PRELOAD": shim, "LANG": "C"})
    try:
        code = pane.exit_code()
        text = "".join(pane.lines())
        if code != 3 or "Keine UTF-8-Locale verfuegbar" not in text:
            raise Failure(f"exit {code}:\n" + "\n".join(pane.lines()))
    finally:
        pane.close()


run_tests([
    test_every_byte_shows_in_every_field,
    test_block_cursor_before_the_first_key_and_the_users_shape_after,
    test_no_shape_request_where_the_terminal_has_none,
    test_every_ending_signal_gives_the_terminal_back,
    test_suspended_from_outside_gives_the_terminal_back_and_goes_on,
    test_a_signal_during_a_slow_save_acts_after_it,
    test_stopped_and_continued_from_outside_the_form_comes_back,
    test_continued_in_the_background_it_waits_for_the_foreground,
    test_delete_on_a_terminal_that_sends_del_for_it,
    test_a_narrow_window_still_says_80_x_25,
    test_keys_behind_the_too_small_notice_do_nothing,
    test_ctrl_l_after_a_terminal_reset_draws_everything_again,
    test_terminals_that_cannot_show_the_form_are_refused,
    test_a_hostile_file_name_sends_nothing_to_the_terminal,
    test_no_utf8_locale_is_refused,
])
