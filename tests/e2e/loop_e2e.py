"""End to end: every option changed by typing, saved with S; Q after edits.

usage: loop_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, closing_line, copy_of, cursor_visible, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]


def copy_of_sample():
    return copy_of(SAMPLE)


def field(text, width):
    return text.encode("ascii").ljust(width, b" ")


def edit(pane, option, *keys):
    """Starts a field edit, waits for the editor, sends keys, waits for its end."""
    pane.keys(option)
    pane.wait("the editor", lambda: cursor_visible(pane))
    for k in keys:
        if isinstance(k, tuple):
            pane.type(k[0])
        else:
            pane.keys(k)
    pane.wait("the editor to end", lambda: not cursor_visible(pane))


def change_every_option(pane):
    pane.keys("a")                                     # Plus -> plain model
    pane.keys("b")                                     # answer mode 1 -> 2
    edit(pane, "c", ("GRUSS.VOC",), "Enter")           # first key starts anew
    edit(pane, "d", "End", "BSpace", "BSpace", "BSpace", ("RAW",), "Enter")
    pane.keys("e")                                     # beep off
    edit(pane, "f", ("440",), "Enter")
    edit(pane, "G", ("2000",), "Enter")
    edit(pane, "h", ("2.5",), "Enter")
    pane.keys("i")                                     # forwarding by function key
    edit(pane, "j", "Home", "IC", ("XY",), "DC", "Enter")  # overwrite, then delete
    edit(pane, "k", "Tab", ("H1",), "Enter")           # Tab first clears the field
    edit(pane, "l", ("2.5",), "Enter")
    pane.keys("m")                                     # F2 -> F3
    pane.wait_text(19, "│ M)    Zu simulierende Funktionstaste : F3 ")


def expected_after_save(original):
    """The sample image with the changes above, by the settings block's rules."""
    b = bytearray(original)
    b[324] = 0                                          # model byte
    b[318] = 1                                          # plain model, answer mode 2 leaves it
    b[71] = ord("0")                                    # answer mode 2
    b[209:259] = field("GRUSS.VOC", 50)
    b[260:310] = field("WEITER.RAW", 50)
    b[186] = 0                                          # beep off
    b[194:208] = b"0440,2000,025]"                      # 440 Hz, 2000 Hz, 2.5 s
    b[113] = 0                                          # forwarding method
    b[115:150] = field("XY*21", 35)
    b[153:185] = field("H1", 32)
    b[327] = 45                                         # 2.5 s x 18.2 = 45.5 ticks
    b[1692] = 61                                        # F3
    return bytes(b)


def test_every_option_then_save():
    path = copy_of_sample()
    original = open(path, "rb").read()
    pane = Pane(PROGRAM, [path])
    try:
        pane.wait_text(24, "╘═ Wählen")
        change_every_option(pane)
        rows = pane.lines()
        for row, start in [(3, "│ A) Modemtyp : ZyXEL U1496 B/E/S  "),
                           (4, "│ B) Antwortmodus : Unterscheidung Sprache/Daten  "),
                           (11, "│ F)    Frequenz 1 :  440 Hz"), (13, "│ H)    Dauer      :  2.5 s"),
                           (16, "│ J)    Modembefehl zum Weiterleiten : ATXY*21  "),
                           (18, "│ L)    Verzoegerung zwischen diesen beiden Modemkommandos  2.50   s")]:
            if not rows[row - 1].startswith(start):
                raise Failure(f"row {row}: {rows[row - 1]!r}")
        pane.keys("S")
        code = pane.exit_code()
        if code != 0:
            raise Failure(f"exit code {code}")
        rows = pane.lines()
        if rows[:3] != ["Aenderungen gespeichert.", "", closing_line(path)] or any(rows[3:]):
            raise Failure("screen after S:\n" + "\n".join(rows))
        saved = open(path, "rb").read()
        expected = expected_after_save(original)
        if saved != expected:
            diff = [k for k in range(max(len(saved), len(expected)))
                    if saved[k:k + 1] != expected[k:k + 1]]
            raise Failure(f"file differs at offsets {diff[:20]}")
    finally:
        pane.close()


def test_quit_after_edits_leaves_the_file():
    path = copy_of_sample()
    original = open(path, "rb").read()
    mtime = os.stat(path).st_mtime_ns
    pane = Pane(PROGRAM, [path])
    try:
        pane.wait_text(24, "╘═ Wählen")
        change_every_option(pane)
        pane.keys("q")
        code = pane.exit_code()
        if code != 0:
            raise Failure(f"exit code {code}")
        rows = pane.lines()
        if rows[0] != closing_line(path) or any(rows[1:]):
            raise Failure("screen after Q:\n" + "\n".join(rows))
        if open(path, "rb").read() != original or os.stat(path).st_mtime_ns != mtime:
            raise Failure("file changed")
    finally:
        pane.close()


def test_no_argument_and_s_without_a_change():
    """The image beside the program is used; S rewrites it all the same."""
    d = tempfile.mkdtemp(prefix="vadizozo-own-")
    shutil.copy(PROGRAM, os.path.join(d, "vadizozo"))
    image = os.path.join(d, "VOXAM.COM")
    shutil.copyfile(SAMPLE, image)
    os.utime(image, ns=(10**9, 10**9))
    pane = Pane(os.path.join(d, "vadizozo"), [])
    try:
        pane.wait_text(3, "│ A) Modemtyp : ZyXEL U1496 B/E/S Plus")
        pane.keys("s")
        if pane.exit_code() != 0:
            raise Failure("exit code")
        if os.stat(image).st_mtime_ns == 10**9:
            raise Failure("S did not rewrite the file")
        # The sample's block is already in the form the save writes.
        if open(image, "rb").read() != open(SAMPLE, "rb").read():
            raise Failure("an unchanged form changed the file")
    finally:
        pane.close()
        shutil.rmtree(d, ignore_errors=True)


def test_a_burst_of_keys_loses_none():
    """100 x M arrive at once: F2 moves on by 100 mod 24 = 4 keys, to F6."""
    pane = Pane(PROGRAM, [copy_of_sample()])
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.type("m" * 100)
        pane.wait_text(19, "│ M)    Zu simulierende Funktionstaste : F6 ")
        pane.keys("q")
        if pane.exit_code() != 0:
            raise Failure("exit code")
    finally:
        pane.close()


run_tests([
    test_a_burst_of_keys_loses_none,
    test_every_option_then_save,
    test_quit_after_edits_leaves_the_file,
    test_no_argument_and_s_without_a_change,
])
