"""End to end: what the closing line says was not stored, on files cut short,
and the way back after a refused save on a damaged tone text, pasted into
bash as it is printed.

usage: stored_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, cursor_visible, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
SAMPLE_BYTES = open(SAMPLE, "rb").read()
NOTICE = "; nicht gespeichert, da die Datei vorher endet: "


def file_of(data):
    path = os.path.join(tempfile.mkdtemp(prefix="vadizozo-stored-"), "S.COM")
    with open(path, "wb") as f:
        f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def printed(path):
    r = subprocess.run([PROGRAM, "--print", path], capture_output=True, text=True)
    return dict(line.split("=", 1) for line in r.stdout.splitlines())


def number(pane, option, text):
    pane.keys(option)
    pane.wait("the editor", lambda: cursor_visible(pane))
    pane.type(text)
    pane.keys("Enter")
    pane.wait("the editor to end", lambda: not cursor_visible(pane))


def run_form(path, edits, meanwhile=lambda: None):
    """Edits on the form, then S; the exit code and the screen as one line."""
    pane = Pane(PROGRAM, [path])
    try:
        pane.wait_text(24, "╘═ Wählen")
        edits(pane)
        meanwhile()
        pane.keys("s")
        code = pane.exit_code()
        return code, " ".join("".join(pane.raw_lines()).split())
    finally:
        pane.close()


def f_500(pane):
    number(pane, "f", "500")


def b_to_voice_data(pane):
    # the 200 bytes hold byte 71 (6) but not 318: the file reads voice-data-fax
    pane.keys("b", "b", "b")
    pane.wait_text(4, "│ B) Antwortmodus : Unterscheidung Sprache/Daten  ")


def m_once(pane):
    before = pane.lines()[18]
    pane.keys("m")
    pane.wait("M to change", lambda: pane.lines()[18] != before)


def test_the_closing_line_names_what_the_short_file_reads_otherwise():
    # length, edits, the setting edited, named?, its line as --print reads it afterwards
    rows = ((100, f_500, "freq1", True, "freq1=0"),
            (200, b_to_voice_data, "answer_mode", False, "answer_mode=voice-data"),
            (1692, m_once, "function_key", True, "function_key=0"))
    for length, edits, name, named, after in rows:
        data = SAMPLE_BYTES[:length]
        path = file_of(data)
        code, screen = run_form(path, edits)
        found = re.search(r"VoxAm Konfiguration \[ (.*?) \] abgeschlossen", screen)
        if code != 0 or "Aenderungen gespeichert." not in screen or not found:
            raise Failure(f"{length} bytes: exit {code}:\n{screen}")
        notice = found.group(1)[len(path):]
        names = notice[len(NOTICE):].split(", ") if notice.startswith(NOTICE) else []
        if (name in names) != named or (named and names != [name]):
            raise Failure(f"{length} bytes: {name} {'not ' if named else ''}named: {notice!r}")
        if len(read(path)) != length:
            raise Failure(f"{length} bytes: the length changed")
        line = f"{name}={printed(path)[name]}"
        if line != after:
            raise Failure(f"{length} bytes: --print says {line}, not {after}")


def test_the_way_back_on_a_damaged_tone_text_applies_every_edit():
    data = bytearray(SAMPLE_BYTES)
    data[194:208] = b"abcd,efgh,ijk]"
    path = file_of(bytes(data))
    beep_before = printed(path)["beep"]

    def edits(pane):
        number(pane, "f", "500")
        number(pane, "g", "600")
        before = pane.lines()[9]
        pane.keys("e")
        pane.wait("E to change", lambda: pane.lines()[9] != before)

    def another_program_writes():
        with open(path, "r+b") as f:
            f.seek(1000)
            f.write(b"\x00")

    code, screen = run_form(path, edits, another_program_writes)
    found = re.search(r"vadizozo --force( --set '[^']*')+ -- '[^']*'", screen)
    if code != 2 or not found:
        raise Failure(f"exit {code}, no way back with --force:\n{screen}")
    r = subprocess.run(["bash", "-c", found.group(0).replace("vadizozo", PROGRAM, 1)],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
    now = printed(path)
    beep_after = "off" if beep_before == "on" else "on"
    want = {"freq1": "500", "freq2": "600", "beep": beep_after}
    got = {k: now[k] for k in want}
    if r.returncode != 0 or got != want:
        raise Failure(f"{found.group(0)}: exit {r.returncode} {r.stderr}: {got}")


def test_one_frequency_edited_is_the_one_in_the_way_back():
    for option, name in (("f", "freq1"), ("g", "freq2")):
        path = file_of(SAMPLE_BYTES)

        def another_program_writes():
            with open(path, "r+b") as f:
                f.seek(1000)
                f.write(b"\x00")

        code, screen = run_form(path, lambda pane: number(pane, option, "777"),
                                another_program_writes)
        found = re.search(r"vadizozo( --set '[^']*')+ -- '[^']*'", screen)
        if code != 2 or not found or found.group(0) != f"vadizozo --set '{name}=777' -- '{path}'":
            raise Failure(f"{name}: exit {code}:\n{screen}")


run_tests([test_the_closing_line_names_what_the_short_file_reads_otherwise,
           test_the_way_back_on_a_damaged_tone_text_applies_every_edit,
           test_one_frequency_edited_is_the_one_in_the_way_back])
