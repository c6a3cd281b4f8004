"""End to end: the system's messages in the characters of the user's
locale (after the form too, which draws in UTF-8 of its own), and the
messages that say the way out where the form cannot be shown: no
controlling terminal, a terminal of no size, TERM unset.

usage: messages_e2e.py PROGRAM SAMPLE_IMAGE
"""
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import termios

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, Skip, copy_of, need_ptys, need_tool, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
SAMPLE_BYTES = open(SAMPLE, "rb").read()
BASE_ENV = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}


def german_locale(charset="UTF-8"):
    """de_DE in `charset`, made for the test in a directory of its own
    (LOCPATH), and the C library's German messages beside it."""
    need_tool("localedef", "locales")
    if not os.path.exists("/usr/share/locale/de/LC_MESSAGES/libc.mo"):
        raise Skip("the C library has no German messages (libc-l10n is not installed)")
    d = tempfile.mkdtemp(prefix="vadizozo-locale-")
    name = f"de_DE.{charset}"
    r = subprocess.run(["localedef", "-i", "de_DE", "-f", charset, os.path.join(d, name)],
                       capture_output=True, text=True)
    if not os.path.isdir(os.path.join(d, name)):
        shutil.rmtree(d)
        raise Skip(f"localedef could not make {name}: {r.stderr.strip()}")
    return d, dict(BASE_ENV, LOCPATH=d, LANG=name)


def test_no_terminal_in_german_in_utf8_names_the_ways_out():
    d, env = german_locale()
    try:
        path = copy_of(SAMPLE)
        # a session of its own: no controlling terminal
        r = subprocess.run([PROGRAM, path], capture_output=True, env=env, start_new_session=True,
                           stdin=subprocess.DEVNULL, timeout=30)
        err = r.stderr.decode("utf-8", "replace")
        if r.returncode != 3 or "Gerät".encode() not in r.stderr:
            raise Failure(f"exit {r.returncode}, no \"Gerät\" in UTF-8: {r.stderr!r}")
        for way in ("ssh -t", "su --pty", "sudo", "--print", "--set"):
            if way not in err:
                raise Failure(f"{way} not named: {err}")
        if open(path, "rb").read() != SAMPLE_BYTES:
            raise Failure("the file changed")
        # the numbers keep the decimal point under the German locale
        r = subprocess.run([PROGRAM, "--print", path], capture_output=True, env=env, timeout=30)
        if b"forward_delay=1.48\n" not in r.stdout:
            raise Failure(f"--print under de_DE: {r.stdout!r}")
    finally:
        shutil.rmtree(d)


def test_after_the_form_in_the_users_characters_again():
    """Under a Latin-1 locale the form is drawn in UTF-8 of its own; the
    failed save's message after it (EFBIG under a file size limit: "Die Datei
    ist zu gross" with a sharp s) is in Latin-1 again, not in UTF-8."""
    need_tool("tmux", "tmux")
    d, _ = german_locale("ISO-8859-1")
    path = copy_of(SAMPLE)
    err = os.path.join(d, "err")
    pane = Pane("sh", ["-c", 'ulimit -f 1; exec "$0" "$1" 2> "$2"', PROGRAM, path, err],
                extra_env={"LOCPATH": d, "LC_ALL": "de_DE.ISO-8859-1"})
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.keys("e")
        pane.wait_text(10, '│ E) Piepton nach "Hallo" : Aus')
        pane.keys("s")
        code = pane.exit_code()
        text = open(err, "rb").read()
        if code != 2 or "ist zu groß".encode("latin-1") not in text:
            raise Failure(f"exit {code}, no Latin-1 \"ist zu groß\": {text!r}")
    finally:
        pane.close()
        shutil.rmtree(d)


def test_print_stays_utf8_under_a_latin1_locale():
    d, env = german_locale("ISO-8859-1")
    try:
        path = copy_of(SAMPLE)
        r = subprocess.run([PROGRAM, "--set", "greeting_file=GRÜSS.VOC", path], capture_output=True,
                           timeout=30)
        if r.returncode != 0:
            raise Failure(f"setting up: {r.stderr!r}")
        r = subprocess.run([PROGRAM, "--print", path], capture_output=True, env=env, timeout=30)
        if "greeting_file=GRÜSS.VOC\n".encode() not in r.stdout \
                or b"forward_delay=1.48\n" not in r.stdout:
            raise Failure(f"--print under de_DE.ISO-8859-1: {r.stdout!r}")
    finally:
        shutil.rmtree(d)


def on_a_pty(env, rows, cols):
    """The program with a new pseudo-terminal of the given size as its
    controlling terminal; its exit code and standard error."""
    need_ptys()
    primary, secondary = os.openpty()
    fcntl.ioctl(primary, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    name = os.ttyname(secondary)
    try:
        r = subprocess.run([PROGRAM, copy_of(SAMPLE)], stdin=secondary, stdout=secondary,
                           stderr=subprocess.PIPE, env=env, start_new_session=True,
                           preexec_fn=lambda: os.close(os.open(name, os.O_RDWR)), timeout=30)
    finally:
        os.close(secondary)
        os.close(primary)
    return r.returncode, r.stderr.decode()


def test_a_terminal_of_no_size_and_term_unset_are_said_as_such():
    cases = [("0 x 0", dict(BASE_ENV, TERM="xterm"), 0, 0,
              "Das Terminal nennt keine Groesse (0 x 0); mit stty rows 25 cols 80"),
             ("TERM unset", {k: v for k, v in BASE_ENV.items() if k != "TERM"}, 25, 80,
              "TERM ist nicht gesetzt; versuchen Sie TERM=xterm-256color."),
             ("TERM empty", dict(BASE_ENV, TERM=""), 25, 80, "TERM ist leer;"),
             ("79 x 25", dict(BASE_ENV, TERM="xterm"), 25, 79,
              "Das Terminal hat 79 x 25 Zeichen, noetig sind mindestens 80 x 25.")]
    for what, env, rows, cols, message in cases:
        code, err = on_a_pty(env, rows, cols)
        if code != 3 or message not in err:
            raise Failure(f"{what}: exit {code}: {err!r}")


run_tests([
    test_no_terminal_in_german_in_utf8_names_the_ways_out,
    test_a_terminal_of_no_size_and_term_unset_are_said_as_such,
    test_after_the_form_in_the_users_characters_again,
    test_print_stays_utf8_under_a_latin1_locale,
])
