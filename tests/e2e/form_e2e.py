"""End to end: the form on a real terminal, and the terminal given back.

usage: form_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import (Failure, Pane, bold_cells, closing_line, copy_of, cursor_visible,  # noqa: E402
                     run_tests, title_row)  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]

FORM = [
    "╒═ VoxAm 1.00 Konfiguration - Einstellungen des Anrufbeantworters bearbeiten  ═╕",
    "│                                                                              │",
    "│ A) Modemtyp : ZyXEL U1496 B/E/S Plus                                         │",
    "│ B) Antwortmodus : \"Hallo\", \"Ich leite weiter\", weiterleiten                  │",
    "│                                                                              │",
    "│ Soll keine Ansage erfolgen, ist das jeweilige Feld leer zu lassen :          │",
    "│ C) Sprachdatei \"Hallo\" : HALLO.VOC                                           │",
    "│ D)  \"Ich leite weiter\" : WEITER.VOC                                          │",
    "│                                                                              │",
    "│ E) Piepton nach \"Hallo\" : An                                                 │",
    "│ F)    Frequenz 1 :  800 Hz  (im Bereich von 200 Hz bis 3300 Hz)              │",
    "│ G)    Frequenz 2 : 1200 Hz  (wird gleichzeitig zu Frequenz 1 erzeugt)        │",
    "│ H)    Dauer      :  1.0 s                                                    │",
    "│                                                                              │",
    "│ I) Weiterbehandlung des Anrufs ueber : Nebenstellenanlage                    │",
    "│ J)    Modembefehl zum Weiterleiten : ATDT**21                                │",
    "│ K)    Modembefehl zum Auflegen danach : ATH0                                 │",
    "│ L)    Verzoegerung zwischen diesen beiden Modemkommandos  1.48   s           │",
    "│ M)    Zu simulierende Funktionstaste : F2                                    │",
    "│                                                                              │",
    "│ S) Konfiguration beenden, Aenderungen speichern                              │",
    "│ Q) Konfiguration beenden, Aenderungen nicht speichern                        │",
    "│                                                                              │",
    "╘═ Wählen Sie mit den Tasten A bis M, S, Q, die zu aendernde Option aus ═══════╛",
    "",
]

# Bright cells besides the frame: (row, first column, width) of each value.
VALUES = [(3, 17, 22), (4, 21, 41), (7, 28, 50), (8, 28, 50), (10, 29, 3), (11, 22, 4),
          (12, 22, 4), (13, 22, 4), (15, 42, 31), (16, 42, 35), (17, 45, 33), (18, 60, 5),
          (19, 42, 9)]


def expected_bold(row, col):
    if row in (1, 24) or (2 <= row <= 23 and col in (1, 80)):
        return True
    return any(r == row and c <= col < c + w for r, c, w in VALUES)


def copy_of_sample():
    return copy_of(SAMPLE)


def started(path, **kw):
    pane = Pane(PROGRAM, [path], **kw)
    pane.wait_text(24, "╘═ Wählen")
    return pane


def test_form_on_screen_with_both_intensities():
    path = copy_of_sample()
    pane = started(path)
    try:
        form = [title_row(path)] + FORM[1:]
        pane.wait("the whole form", lambda: pane.lines() == [r.rstrip() for r in form])
        if cursor_visible(pane):
            raise Failure("cursor visible on the form")
        for row, cells in enumerate(bold_cells(pane.styled_lines()[:24]), start=1):
            for col, (ch, bold) in enumerate(cells, start=1):
                if ch != " " and bold != expected_bold(row, col):
                    raise Failure(f"row {row} column {col} {ch!r}: bold={bold}")
    finally:
        pane.close()


def test_lone_esc_leaves_an_edit():
    pane = started(copy_of_sample())
    try:
        pane.keys("c")
        pane.wait("the editor's cursor", lambda: cursor_visible(pane))
        if pane.info("#{cursor_x},#{cursor_y}") != "36,6":  # after HALLO.VOC
            raise Failure("cursor at " + pane.info("#{cursor_x},#{cursor_y}"))
        pane.keys("Escape")
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        pane.keys("q")
        if pane.exit_code() != 0:
            raise Failure("exit code")
    finally:
        pane.close()


def test_ctrl_c_is_a_key_and_q_ends_on_a_clean_screen():
    path = copy_of_sample()
    pane = started(path)
    try:
        pane.keys("C-c")
        pane.keys("a")
        pane.wait_text(3, "│ A) Modemtyp : ZyXEL U1496 B/E/S  ")
        pane.keys("q")
        code = pane.exit_code()
        if code != 0:
            raise Failure(f"exit code {code}")
        rows = pane.lines()
        expected = [closing_line(path)]
        if rows[0] != expected[0] or any(rows[1:]):
            raise Failure("screen after Q:\n" + "\n".join(rows))
    finally:
        pane.close()


def ends_by_signal(sig):
    path = copy_of_sample()
    before = open(path, "rb").read()
    mtime = os.stat(path).st_mtime_ns
    pane = started(path)
    try:
        pane.keys("d")  # in the middle of an edit
        pane.wait("the editor's cursor", lambda: cursor_visible(pane))
        pane.type("ZZZ")
        pane.wait_text(8, "│ D)  \"Ich leite weiter\" : ZZZ")
        os.kill(pane.program_pid(), sig)
        code = pane.exit_code()
        if code != 128 + sig:  # also the shell's code for a death by the signal
            raise Failure(f"exit code {code}, not {128 + sig}")
        stty = pane.stty()
        for mode in ("icanon", "echo", "isig", "icrnl"):
            if mode not in stty:
                raise Failure(f"terminal left without {mode}: {' '.join(stty)}")
        if pane.info("#{alternate_on}") != "0":
            raise Failure("left on the alternate screen")
        if not cursor_visible(pane):
            raise Failure("cursor left hidden")
        if open(path, "rb").read() != before or os.stat(path).st_mtime_ns != mtime:
            raise Failure("file changed")
    finally:
        pane.close()


def test_sigterm_restores_the_terminal():
    ends_by_signal(signal.SIGTERM)


def test_sighup_restores_the_terminal():
    ends_by_signal(signal.SIGHUP)


def test_sigint_restores_the_terminal():
    ends_by_signal(signal.SIGINT)


def test_crash_signal_restores_the_terminal():
    ends_by_signal(signal.SIGSEGV)


def test_small_terminal_is_refused():
    path = copy_of_sample()
    pane = Pane(PROGRAM, [path], cols=79, rows=25)
    try:
        code = pane.exit_code()
        if code != 3:
            raise Failure(f"exit code {code}")
        if not "".join(pane.lines()).startswith("VADIZOZO: Das Terminal hat 79 x 25 Zeichen"):
            raise Failure("message:\n" + "\n".join(pane.lines()))
    finally:
        pane.close()


run_tests([
    test_form_on_screen_with_both_intensities,
    test_lone_esc_leaves_an_edit,
    test_ctrl_c_is_a_key_and_q_ends_on_a_clean_screen,
    test_sigterm_restores_the_terminal,
    test_sighup_restores_the_terminal,
    test_sigint_restores_the_terminal,
    test_crash_signal_restores_the_terminal,
    test_small_terminal_is_refused,
])
