"""End to end, the tone text: a beep duration typed after H is saved as the
form shows it, --print reads it back so, and --set of the same text saves
the same bytes; white space before its numbers is read as C reads it.

usage: tone_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, copy_of, cursor_visible, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]

# typed, the form's cell, the saved tenths (bytes 204 to 206)
ROWS = [("0.35", " 0.3", b"003"), ("1.45", " 1.5", b"015"),
        ("2.55", " 2.5", b"025"), ("0.15", " 0.2", b"002")]


def printed_duration(path):
    out = subprocess.run([PROGRAM, "--print", path], capture_output=True, text=True, check=True)
    return [line for line in out.stdout.splitlines() if line.startswith("beep_duration=")]


def typed_on_the_form(typed):
    """H, the text, Enter, S: the cell as shown and the file saved."""
    path = copy_of(SAMPLE)
    pane = Pane(PROGRAM, [path])
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.keys("h")
        pane.wait("the editor", lambda: cursor_visible(pane))
        pane.type(typed)
        pane.keys("Enter")
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        cell = pane.lines()[12][21:25]
        pane.keys("s")
        if pane.exit_code() != 0:
            raise Failure(f"H {typed}: exit code")
        return cell, open(path, "rb").read()
    finally:
        pane.close()


def test_the_cell_the_saved_bytes_print_and_set_agree():
    for typed, cell, tenths in ROWS:
        shown, saved = typed_on_the_form(typed)
        if shown != cell:
            raise Failure(f"H {typed}: the form shows {shown!r}, not {cell!r}")
        if saved[204:207] != tenths:
            raise Failure(f"H {typed}: saved as {saved[204:207]!r}, the form shows {shown!r}")
        path = copy_of(SAMPLE)
        subprocess.run([PROGRAM, "--set", f"beep_duration={typed}", path], check=True,
                       capture_output=True)
        if open(path, "rb").read() != saved:
            raise Failure(f"--set beep_duration={typed} saves other bytes than H {typed}")
        want = [f"beep_duration={cell.strip()}"]
        if printed_duration(path) != want:
            raise Failure(f"{typed}: --print says {printed_duration(path)}, not {want}")


def test_white_space_before_each_number():
    for space in b" \t\n\v\f\r":
        for at, tone, want in [(194, b"%c800,1200,010]", b"freq1=800\n"),
                               (199, b"0800,%c200,010]", b"freq2=200\n"),
                               (204, b"0800,1200,%c10]", b"beep_duration=1\n")]:
            path = copy_of(SAMPLE)
            with open(path, "r+b") as f:
                f.seek(194)
                f.write(tone % space)
            out = subprocess.run([PROGRAM, "--print", path], capture_output=True).stdout
            if want not in out:
                raise Failure(f"byte {space} at {at}: --print says\n{out.decode()}")


run_tests([test_the_cell_the_saved_bytes_print_and_set_agree, test_white_space_before_each_number])
