"""End to end: what real terminals send, read by the real program as keys.

Each row is sent to the program as the bytes a terminal of that kind sends
for the key, once on the form (where no key may act as an option, Esc, S or
Q) and once inside an edit of field C, where its effect on the field shows
which key it was read as. Each run ends with S and a whole-file compare.

usage: keys_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, copy_of, cursor_visible, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
SAMPLE_BYTES = open(SAMPLE, "rb").read()
E = b"\x1b"
FIELD_C = "HALLO.VOC"
ROW_C = '│ C) Sprachdatei "Hallo" : '

# What a key does in the editor, two Lefts into "HALLO.VOC": none (a key
# without a character that the editor ignores), home, end, left, right,
# ins, del, esc (the edit is taken back), or a typed character.
NAV = [("Home", b"[H", "home"), ("End", b"[F", "end"), ("Left", b"[D", "left"),
       ("Right", b"[C", "right")]

XTERM = [
    ("Home", E + b"[H", "home"), ("End", E + b"[F", "end"),
    ("app Home", E + b"OH", "home"), ("app End", E + b"OF", "end"),
    ("Left", E + b"[D", "left"), ("app Left", E + b"OD", "left"), ("app Right", E + b"OC", "right"),
    ("Ins", E + b"[2~", "ins"), ("Del", E + b"[3~", "del"),
    ("PgUp", E + b"[5~", "none"), ("PgDn", E + b"[6~", "none"),
    ("F1", E + b"OP", "none"), ("F4", E + b"OS", "none"), ("F5", E + b"[15~", "none"),
    ("F12", E + b"[24~", "none"), ("Shift-F1", E + b"[1;2P", "none"),
    ("Ctrl-Right", E + b"[1;5C", "none"), ("Ctrl-Left", E + b"[1;5D", "none"),
    ("Ctrl-Home", E + b"[1;5H", "none"), ("Shift-Right", E + b"[1;2C", "right"),
    ("Shift-Left", E + b"[1;2D", "left"),
    ("Alt-s", E + b"s", "none"), ("Alt-q", E + b"q", "none"), ("Alt-a", E + b"a", "none"),
    ("Alt-x", E + b"x", "none"), ("Alt-S", E + b"S", "none"), ("Alt-]", E + b"]", "none"),
]
SCREEN = [
    ("Home", E + b"[1~", "home"), ("End", E + b"[4~", "end"), ("F1", E + b"OP", "none"),
    ("F2", E + b"OQ", "none"), ("Ctrl-Right", E + b"[1;5C", "none"), ("Alt-s", E + b"s", "none"),
]
LINUX = [
    ("F1", E + b"[[A", "none"), ("F2", E + b"[[B", "none"), ("F4", E + b"[[D", "none"),
    ("F5", E + b"[[E", "none"), ("Home", E + b"[1~", "home"), ("End", E + b"[4~", "end"),
    ("Ins", E + b"[2~", "ins"), ("Del", E + b"[3~", "del"), ("Alt-q", E + b"q", "none"),
]
PUTTY = [  # PuTTY's default keys, with TERM=xterm
    ("Home", E + b"[1~", "home"), ("End", E + b"[4~", "end"), ("F1", E + b"[11~", "none"),
    ("F4", E + b"[14~", "none"), ("Ctrl-Left", E + b"OD", "left"), ("Alt-s", E + b"s", "none"),
]
ODD = [  # unknown sequences and bytes that are not UTF-8
    ("unknown CSI", E + b"[99~", "none"), ("unknown final", E + b"[1;9X", "none"),
    ("unknown SS3", E + b"Oz", "none"), ("empty paste", E + b"[200~" + E + b"[201~", "none"),
    ("device reply", E + b"[?1;2c", "none"), ("byte FF", b"\xff", "none"),
    ("C3 then z", b"\xc3z", "z"), ("Latin-1 ae", b"\xe4", "none"), ("UTF-8 ae", b"\xc3\xa4", "none"),
    ("C1 byte", b"\x80", "none"),
    # two keys each: Esc takes the edit back, the second does nothing on the form
    ("Esc Esc", E + E, "esc"), ("Esc Enter", E + b"\r", "esc"), ("Esc Backspace", E + b"\x7f", "esc"),
    ("Esc Tab", E + b"\t", "esc"),
]

ST = E + b"\\"
NOT_TYPED = [  # what a terminal sends that nobody typed: never a letter on the form
    *[(f"X10 click on {c}", E + b"[M " + c.encode() + b"%", "none") for c in "ABCDEFGHIJKLMQS"],
    ("X10 wheel on A", E + b"[MaA%", "none"), ("1005 click", E + b"[M \xc4\x80%", "none"),
    ("XTVERSION", E + b"P>|XTerm(390)" + ST, "none"),
    ("OSC 11 by BEL", E + b"]11;rgb:0000/0000/0000\x07", "none"),
    ("OSC 10 by ST", E + b"]10;rgb:ffff/ffff/ffff" + ST, "none"),
    ("OSC 52", E + b"]52;c;aGFsbG8gd2VsdA==\x07", "none"),
    ("DECRQSS", E + b"P1$r0m" + ST, "none"), ("XTGETTCAP", E + b"P1+r544e=787465726d" + ST, "none"),
    ("kitty APC", E + b"_Gi=31;OK" + ST, "none"), ("PM", E + b"^save" + ST, "none"),
    ("SOS", E + b"Xquit" + ST, "none"),
    ("8-bit OSC", b"\x9d11;rgb:1/2/3\x9c", "none"), ("8-bit DCS", b"\x90>|XTerm(390)\x9c", "none"),
    ("UTF-8 OSC", b"\xc2\x9d0;save\xc2\x9c", "none"),
    ("8-bit CSI Up", b"\x9bA", "none"), ("8-bit SS3 F4", b"\x8fS", "none"),
    ("UTF-8 CSI Up", b"\xc2\x9bA", "none"), ("UTF-8 SS3 F4", b"\xc2\x8fS", "none"),
    ("8-bit CSI Home", b"\x9bH", "home"),
    ("5000-byte CSI", E + b"[" + b"1" * 4998 + b"S", "none"),
    *[(f"Alt-{c}", E + c.encode(), "none") for c in "äöß§€"],
    ("paste of S q Enter Esc", E + b"[200~Sq\r" + E + E + b"[201~", "Sq"),
]

TABLE = [("xterm-256color", XTERM + ODD + NOT_TYPED), ("xterm", XTERM), ("screen", SCREEN),
         ("tmux-256color", SCREEN), ("linux", LINUX), ("xterm", PUTTY)]


def end_position(f):
    e = len(f) - 1
    while f[e] == " " and e > 0:
        e -= 1
    if f[e] != " " and e < len(f) - 1:
        e += 1
    return e


def field_after(effect):
    """Field C after c, Left, Left, the key, x, x, Enter, by the editor's rules."""
    f, pos, insert = list(FIELD_C.ljust(50)), len(FIELD_C) - 2, True
    if effect == "esc":
        return FIELD_C
    if effect == "home":
        pos = 0
    elif effect == "end":
        pos = end_position(f)
    elif effect == "left":
        pos -= 1
    elif effect == "right":
        pos += 1
    elif effect == "ins":
        insert = False
    elif effect == "del":
        f = f[:pos] + f[pos + 1:] + [" "]
    elif effect != "none":  # typed, or pasted, characters
        for c in effect:
            f = f[:pos] + [c] + f[pos:-1]
            pos += 1
    for c in "xx":
        if insert:
            f = f[:pos] + [c] + f[pos:-1]
        else:
            f[pos] = c
        pos += 1
    return "".join(f).rstrip()


def start(term, path):
    pane = Pane(PROGRAM, [path], extra_env={"TERM": term})
    pane.wait_text(24, "╘═ Wählen")
    return pane


def send(pane, data):
    """Sends a key's bytes; after an Esc at the end, waits past the Esc delay,
    so that the bytes sent next are keys of their own."""
    pane.send_bytes(data)
    # Alt-] and Alt-P alone may begin a terminal's reply if a byte follows
    # within the Esc delay, as a lone Esc may begin a sequence
    if data.endswith(E) or (len(data) == 2 and data[:1] == E and data[1:] in b"]P_^X"):
        time.sleep(0.08)


def edit_c(pane, *chunks):
    """c, then each chunk of bytes with a pause after it; waits for the end."""
    pane.keys("c")
    pane.wait("the editor", lambda: cursor_visible(pane))
    for chunk in chunks:
        send(pane, chunk)
    pane.wait("the editor to end", lambda: not cursor_visible(pane))


def check_rows(term, rows):
    path = copy_of(SAMPLE)
    pane = start(term, path)
    try:
        form = pane.lines()
        for name, data, effect in rows:  # on the form: nothing may act
            send(pane, data)
        pane.keys("h")  # a marker: once H's editor is up, every key before it was read
        pane.wait("the marker edit", lambda: cursor_visible(pane))
        pane.keys("Escape")
        pane.wait("the marker edit to end", lambda: not cursor_visible(pane))
        if pane.lines() != form:
            raise Failure(f"{term}: keys on the form changed it:\n" + "\n".join(pane.lines()))
        for name, data, effect in rows:
            edit_c(pane, E + b"[D" + E + b"[D", data, b"xx\r")
            shown = pane.lines()[6][len(ROW_C):-1].rstrip()
            if shown != field_after(effect):
                raise Failure(f"{term} {name} {data!r}: field {shown!r}, "
                              f"not {field_after(effect)!r} ({effect})")
            edit_c(pane, FIELD_C.encode() + b"\r")
        pane.keys("s")
        if pane.exit_code() != 0:
            raise Failure(f"{term}: exit code")
        if open(path, "rb").read() != SAMPLE_BYTES:
            raise Failure(f"{term}: the file changed")
    finally:
        pane.close()


def test_every_terminals_keys_are_one_key_each():
    for term, rows in TABLE:
        check_rows(term, rows)


def test_esc_then_a_pause_then_s_saves():
    path = copy_of(SAMPLE)
    pane = start("xterm-256color", path)
    try:
        pane.keys("a")
        pane.wait_text(3, "│ A) Modemtyp : ZyXEL U1496 B/E/S  ")
        pane.send_bytes(E)
        time.sleep(0.05 + 0.05)
        pane.send_bytes(b"s")
        if pane.exit_code() != 0 or "Aenderungen gespeichert." not in pane.lines():
            raise Failure("Esc then s did not save: " + "\n".join(pane.lines()))
        if open(path, "rb").read()[324] != 0:
            raise Failure("A was not saved")
    finally:
        pane.close()


def test_a_resize_is_not_the_first_key_of_an_edit():
    path = copy_of(SAMPLE)
    pane = start("xterm-256color", path)
    try:
        pane.keys("c")
        pane.wait("the editor", lambda: cursor_visible(pane))
        pane.tmux("resize-window", "-t", "main", "-x", "100", "-y", "30")
        pane.wait("the bigger pane", lambda: pane.info("#{pane_width}") == "100")
        pane.wait_text(7, ROW_C + FIELD_C)
        pane.type("w")  # still the first key: it starts the value anew
        pane.keys("Enter")
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        pane.keys("s")
        if pane.exit_code() != 0:
            raise Failure("exit code")
        if open(path, "rb").read()[209:259] != b"w".ljust(50):
            raise Failure("field C: %r" % open(path, "rb").read()[209:259])
    finally:
        pane.close()


def test_a_reply_that_never_ends_lets_go_of_the_keyboard():
    path = copy_of(SAMPLE)
    pane = start("xterm-256color", path)
    try:
        pane.keys("a")
        pane.wait_text(3, "│ A) Modemtyp : ZyXEL U1496 B/E/S  ")
        pane.send_bytes(E + b"]11;rgb:0000/00")  # and then nothing
        time.sleep(0.2 + 0.6)  # well past the bound, also on a loaded machine
        pane.send_bytes(b"s")
        if pane.exit_code() != 0 or "Aenderungen gespeichert." not in pane.lines():
            raise Failure("s after the bound did not save: " + "\n".join(pane.lines()))
        if open(path, "rb").read()[324] != 0:
            raise Failure("A was not saved")
    finally:
        pane.close()


def test_a_paste_on_the_form_does_nothing():
    path = copy_of(SAMPLE)
    pane = start("xterm-256color", path)
    try:
        form = pane.lines()
        pane.tmux("set-buffer", "quatsch hallo welt s\r")
        pane.tmux("paste-buffer", "-p", "-t", "main")  # bracketed: the program asked for it
        pane.keys("h")  # the marker
        pane.wait("the marker edit", lambda: cursor_visible(pane))
        pane.keys("Escape")
        pane.wait("the marker edit to end", lambda: not cursor_visible(pane))
        if pane.lines() != form:
            raise Failure("the paste acted:\n" + "\n".join(pane.lines()))
        pane.keys("c")
        pane.wait("the editor", lambda: cursor_visible(pane))
        pane.tmux("set-buffer", "NEU.VOC\rq")
        pane.tmux("paste-buffer", "-p", "-t", "main")
        pane.keys("Enter")
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        pane.keys("s")
        if pane.exit_code() != 0:
            raise Failure("exit code")
        if open(path, "rb").read()[209:259] != b"NEU.VOCq".ljust(50):
            raise Failure("field C: %r" % open(path, "rb").read()[209:259])
    finally:
        pane.close()


run_tests([
    test_every_terminals_keys_are_one_key_each,
    test_a_reply_that_never_ends_lets_go_of_the_keyboard,
    test_a_paste_on_the_form_does_nothing,
    test_esc_then_a_pause_then_s_saves,
    test_a_resize_is_not_the_first_key_of_an_edit,
])
