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
    # replies whose text holds a character with a C1 byte in its UTF-8 form
    ("OSC with Übersicht", E + b"]l\xc3\x9cbersicht" + ST, "none"),
    ("DCS with Übersicht", E + b"P\xc3\x9cbersicht" + ST, "none"),
    ("APC with Übersicht", E + b"_\xc3\x9cbersicht" + ST, "none"),
    ("8-bit OSC with Übersicht", b"\x9dl\xc3\x9cbersicht\x9c", "none"),
    ("BEL OSC with Übersicht", E + b"]l\xc3\x9cbersicht\x07", "none"),
    ("OSC with Cyrillic then q", E + b"]0;\xd0\x9cq\x07", "none"),
    ("OSC with CJK then q", E + b"]0;\xe5\xb1\x9cq" + ST, "none"),
    ("paste of Û201~sq", E + b"[200~\xc3\x9b201~sq" + E + b"[201~", "201~sq"),
    # what a terminal reports: no key at all
    ("focus out, focus in", E + b"[O" + E + b"[I", "none"), ("CPR", E + b"[12;40R", "none"),
    ("DA2", E + b"[>41;390;0c", "none"), ("DECRPM", E + b"[?2004;1$y", "none"),
    ("window report", E + b"[8;25;80t", "none"),
    ("SGR click on S", E + b"[<0;12;5M" + E + b"[<0;12;5m", "none"),
]
KITTY = [  # the kitty keyboard and xterm's modifyOtherKeys forms
    ("kitty Esc", E + b"[27u", "esc"), ("kitty Enter", E + b"[13u", "esc"),
    ("modifyOtherKeys Esc", E + b"[27;1;27~", "esc"), ("modifyOtherKeys Enter", E + b"[27;1;13~", "esc"),
    ("kitty Alt-s", E + b"[115;3u", "none"), ("kitty release of s", E + b"[115;1:3u", "none"),
    ("kitty Shift alone", E + b"[57441;2u", "none"), ("kitty Home", E + b"[1;1:1H", "home"),
    ("modifyOtherKeys Alt-q", E + b"[27;3;113~", "none"),
    ("kitty Shift-1 with its text", E + b"[49;2;33u", "!"), ("kitty keypad Enter", E + b"[57414u", "esc"),
    ("kitty keypad 7, Num Lock", E + b"[57406;129u", "7"), ("kitty keypad Home", E + b"[57423u", "home"),
    ("CPR in row 1, column 65", E + b"[1;65R", "none"),
    ("kitty Ctrl-@", E + b"[64;5u", "none"), ("kitty Ctrl-Space", E + b"[32;5u", "none"),
    ("modifyOtherKeys Ctrl-@", E + b"[27;5;64~", "none"),
    ("kitty ISO_Level5_Shift alone", E + b"[57454;1:1u", "none"),
    ("kitty Level3 released", E + b"[57453;1:3u", "none"),
    ("kitty code with a marker inside", E + b"[97;=5u", "none"),
    ("kitty fourth field", E + b"[97;1;97;1u", "none"),
    ("modifyOtherKeys code with a marker", E + b"[27;1;9>7~", "none"),
]
RXVT = [  # rxvt's Shift-arrows (CSI a to d) and its application keypad
    ("Shift-Up", E + b"[a", "none"), ("Shift-Down", E + b"[b", "none"),
    ("Shift-Right", E + b"[c", "right"), ("Shift-Left", E + b"[d", "left"),
    ("keypad ,", E + b"Ol", ","), ("keypad -", E + b"Om", "-"), ("keypad +", E + b"Ok", "+"),
    ("keypad .", E + b"On", "."), ("keypad *", E + b"Oj", "*"),
    ("Alt-NBSP in Latin-1", E + b"\xa0", "none"), ("Alt-NBSP", E + b"\xc2\xa0", "none"),
]

TABLE = [("xterm-256color", XTERM + ODD + NOT_TYPED + KITTY), ("xterm", XTERM), ("screen", SCREEN),
         ("rxvt", RXVT),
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


def field_c(path):
    return open(path, "rb").read()[209:259]


def test_a_reply_or_paste_with_c1_bytes_in_characters_does_nothing_on_the_form():
    path = copy_of(SAMPLE)
    pane = start("xterm-256color", path)
    try:
        form = pane.lines()
        pane.send_bytes(E + b"]l\xc3\x9cbersicht" + ST)  # a title report
        pane.send_bytes(E + b"]0;\xd0\x9cq\x07" + b"\x9d0;\xe5\xb1\x9cq\x9c")
        pane.tmux("set-buffer", "Û201~sq")
        pane.tmux("paste-buffer", "-p", "-t", "main")  # bracketed: the program asked for it
        pane.keys("h")  # the marker: the program still runs and reads keys
        pane.wait("the marker edit", lambda: cursor_visible(pane))
        pane.keys("Escape")
        pane.wait("the marker edit to end", lambda: not cursor_visible(pane))
        if pane.lines() != form:
            raise Failure("the form changed:\n" + "\n".join(pane.lines()))
        if open(path, "rb").read() != SAMPLE_BYTES:
            raise Failure("the file changed")
        pane.keys("c")  # in an edit the paste types its ASCII, Enter and q included not
        pane.wait("the editor", lambda: cursor_visible(pane))
        pane.tmux("set-buffer", "Û201~\rq")
        pane.tmux("paste-buffer", "-p", "-t", "main")
        pane.keys("Enter")
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        pane.keys("s")
        if pane.exit_code() != 0 or field_c(path) != b"201~q".ljust(50):
            raise Failure("field C: %r" % field_c(path))
    finally:
        pane.close()


def edit_then_save(pane, path, *chunks):
    """c, the chunks with their pauses (bytes, seconds), Enter, S; field C."""
    pane.keys("c")
    pane.wait("the editor", lambda: cursor_visible(pane))
    for data, pause in chunks:
        pane.send_bytes(data)
        time.sleep(pause)
    pane.keys("Enter")
    pane.wait("the editor to end", lambda: not cursor_visible(pane))
    pane.keys("s")
    if pane.exit_code() != 0:
        raise Failure("exit code")
    return field_c(path)


def test_what_nobody_typed_is_not_the_first_key_of_an_edit():
    for before in [E + b"[O" + E + b"[I", E + b"[12;40R", E + b"[?62;22c",
                   E + b"]11;rgb:0000/0000/0000" + ST, E + b"[<0;12;5M",
                   E + b"[>4;2m", E + b"[?1;0;256S",  # modifier keys, graphics reports
                   E + b"[1;65R", E + b"[1;1R"]:  # positions F3 never has
        path = copy_of(SAMPLE)
        pane = start("xterm-256color", path)
        try:
            got = edit_then_save(pane, path, (before, 0.05), (b"NEU.VOC", 0))
            if got != b"NEU.VOC".ljust(50):
                raise Failure(f"{before!r}: field C {got!r}")
        finally:
            pane.close()


def test_a_split_st_in_an_edit():
    for pause in (0.06, 0.15):
        path = copy_of(SAMPLE)
        pane = start("xterm-256color", path)
        try:
            got = edit_then_save(pane, path, (E + b"]11;rgb:0000/0000/0000" + E, pause),
                                 (b"\\", 0.05), (b"x", 0))
            if got != b"x".ljust(50):
                raise Failure(f"ESC, {pause} s, \\: field C {got!r}")
        finally:
            pane.close()


def test_kitty_and_modify_other_keys_end_and_take_back_an_edit():
    path = copy_of(SAMPLE)
    pane = start("xterm-256color", path)
    try:
        for typed, end, field in [(b"NEU", E + b"[13u", "NEU"), (b"abc", E + b"[27u", "NEU"),
                                  (b"ZWEI", E + b"[27;1;13~", "ZWEI"),
                                  (b"xyz", E + b"[27;1;27~", "ZWEI")]:
            pane.keys("c")
            pane.wait("the editor", lambda: cursor_visible(pane))
            pane.send_bytes(typed + end)
            pane.wait("the editor to end", lambda: not cursor_visible(pane))
            pane.wait_text(7, ROW_C + field)
        pane.keys("s")
        if pane.exit_code() != 0 or field_c(path) != b"ZWEI".ljust(50):
            raise Failure("field C: %r" % field_c(path))
    finally:
        pane.close()


run_tests([
    test_every_terminals_keys_are_one_key_each,
    test_a_reply_or_paste_with_c1_bytes_in_characters_does_nothing_on_the_form,
    test_what_nobody_typed_is_not_the_first_key_of_an_edit,
    test_a_split_st_in_an_edit,
    test_kitty_and_modify_other_keys_end_and_take_back_an_edit,
    test_a_reply_that_never_ends_lets_go_of_the_keyboard,
    test_a_paste_on_the_form_does_nothing,
    test_esc_then_a_pause_then_s_saves,
    test_a_resize_is_not_the_first_key_of_an_edit,
])
