"""End to end: --load on the real program, from a file and from standard
input, with comments, blank lines, blanks around = and a bad line; the
values --set and --load refuse (a modem command with AT) or store with a
warning (a file name DOS cannot open), both ways.

usage: load_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, copy_of, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
SAMPLE_BYTES = open(SAMPLE, "rb").read()


def run(*args, stdin=None):
    return subprocess.run([PROGRAM, *args], input=stdin, capture_output=True)


def printed(path):
    r = run("--print", path)
    if r.returncode != 0:
        raise Failure(f"--print {path}: exit {r.returncode}: {r.stderr!r}")
    return r.stdout


def two_images():
    """The sample, and a copy with other settings in every kind of field."""
    one = copy_of(SAMPLE)
    other = copy_of(SAMPLE)
    r = run("--set", "modem=plain", "--set", "answer_mode=voice-data-fax",
            "--set", "greeting_file=GRÜSS.VOC", "--set", "beep=off", "--set", "freq1=440",
            "--set", "beep_duration=2.5", "--set", "hangup_cmd=H1\\x07",
            "--set", "forward_delay=3", "--set", "function_key=Shift-F12", other)
    if r.returncode != 0:
        raise Failure(f"setting up: {r.stderr!r}")
    return one, other


def test_a_dump_loaded_into_another_image_prints_the_same():
    one, other = two_images()
    dump = os.path.join(os.path.dirname(other), "kept.conf")
    with open(dump, "wb") as f:
        f.write(printed(other))
    if printed(one) == printed(other):
        raise Failure("the two images print alike: nothing would be shown")
    r = run("--load", dump, one)
    if r.returncode != 0 or r.stdout or r.stderr:
        raise Failure(f"exit {r.returncode}, out {r.stdout!r}, err {r.stderr!r}")
    if printed(one) != printed(other):
        raise Failure("after --load:\n" + printed(one).decode())


def test_the_fewest_and_most_ticks_the_form_stores_carry_over():
    """L's 0.1 s is 1 tick and prints as 0.05; 14 s is 254 ticks."""
    for ticks in (1, 2, 254):
        one, other = two_images()
        with open(other, "r+b") as f:
            f.seek(327)
            f.write(bytes([ticks]))
        r = run("--load", "-", one, stdin=printed(other))
        if r.returncode != 0 or printed(one) != printed(other):
            raise Failure(f"{ticks} ticks: exit {r.returncode}, {r.stderr!r}\n" + printed(one).decode())


def test_a_line_that_never_ends_is_refused_at_once():
    """The line's bound ends the reading: /dev/zero and an endless pipe."""
    one = copy_of(SAMPLE)
    before = open(one, "rb").read()
    for source in ("/dev/zero", "-"):
        with open("/dev/zero", "rb") as zero:
            try:
                r = subprocess.run([PROGRAM, "--load", source, one], stdin=zero,
                                   capture_output=True, timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure(f"--load {source}: still reading after 10 s")
        if r.returncode != 1 or b"Zeile 1" not in r.stderr or open(one, "rb").read() != before:
            raise Failure(f"--load {source}: exit {r.returncode}, {r.stderr!r}")


def test_from_standard_input_with_a_comment_and_a_blank_line():
    one, other = two_images()
    text = b"# kept from the old VOXAM.COM\n\n" + printed(other).replace(b"\n", b"\n\n", 1)
    r = run("--load", "-", one, stdin=text)
    if r.returncode != 0:
        raise Failure(f"exit {r.returncode}: {r.stderr!r}")
    if printed(one) != printed(other):
        raise Failure("after --load -:\n" + printed(one).decode())


def test_through_a_pipe_from_print():
    """The man page's carry-over: --print of one into --load - of the other."""
    one, other = two_images()
    r = subprocess.run(["sh", "-c", '"$0" --print "$1" | "$0" --load - "$2"', PROGRAM, other, one],
                       capture_output=True)
    if r.returncode != 0 or printed(one) != printed(other):
        raise Failure(f"exit {r.returncode}: {r.stderr!r}")


def test_a_bad_line_refuses_the_load_naming_it():
    one, _ = two_images()
    before = open(one, "rb").read()
    os.utime(one, ns=(10**9, 10**9))
    text = b"freq1=900\n# a comment\n\nbeep=maybe\nfreq2=1000\n"
    r = run("--load", "-", one, stdin=text)
    err = r.stderr.decode()
    if r.returncode != 1:
        raise Failure(f"exit {r.returncode}: {err!r}")
    if "Zeile 4: beep: \"maybe\"" not in err or "Nichts wurde gespeichert." not in err \
            or "--set" in err:
        raise Failure(f"message: {err!r}")
    if open(one, "rb").read() != before or os.stat(one).st_mtime_ns != 10**9:
        raise Failure("the file was touched")


def test_a_set_value_ending_in_a_tab():
    one, _ = two_images()
    r = run("--set", "freq1=900\t", one)
    if r.returncode != 0 or b"\nfreq1=900\n" not in printed(one):
        raise Failure(f"exit {r.returncode}: {r.stderr!r}")


def list_file(text):
    path = os.path.join(os.path.dirname(copy_of(SAMPLE)), "kept.conf")
    with open(path, "w") as f:
        f.write(text)
    return path


def both_ways(name, value, printed_value=None):
    """--set NAME=VALUE and --load of the line --print writes for it, each
    on a fresh copy: (way, exit code, standard error, copy) for each."""
    for way in ("--set", "--load"):
        path = copy_of(SAMPLE)
        if way == "--set":
            r = run("--set", f"{name}={value}", path)
        else:
            r = run("--load", list_file(f"{name}={printed_value or value}\n"), path)
        yield way, r.returncode, r.stderr.decode(), path


def test_a_modem_command_given_with_at_is_refused_unless_the_file_holds_it():
    # value, as --print writes it, refused: the AT VoxAm puts in front given again
    cases = [("ATDT1", None, True), ("atdt1", None, True), ("aT", None, True),
             (" AT", "\\x20AT", False), ("DT1", None, False), ("A", None, False),
             ("DTAT", None, False)]
    for name in ("forward_cmd", "hangup_cmd"):
        for value, printed_value, refused in cases:
            for way, code, err, path in both_ways(name, value, printed_value):
                what = f"{way} {name}={value!r}"
                changed = open(path, "rb").read() != SAMPLE_BYTES
                if refused and (code != 1 or changed or "ohne AT angeben" not in err
                                or "das Formular setzt AT schon davor" not in err):
                    raise Failure(f"{what}: exit {code}, changed {changed}: {err!r}")
                want = f"{name}={printed_value or value}\n".encode()
                if not refused and (code != 0 or want not in printed(path) or err):
                    raise Failure(f"{what}: exit {code}: {err!r}")
    helped = run("--help").stdout.decode()
    for name in ("forward_cmd", "hangup_cmd"):
        line = next((l for l in helped.splitlines() if l.split()[:1] == [name]), "")
        if "ohne AT" not in line:
            raise Failure(f"--help does not say {name} is given without AT: {line!r}")
    # an image that holds ATDT1 already: set, and its dump loaded, again
    held = copy_of(SAMPLE)
    with open(held, "r+b") as f:
        f.seek(115)
        f.write(b"ATDT1".ljust(35))
    dump = printed(held)
    for args in (("--set", "forward_cmd=ATDT1"), ("--load", list_file(dump.decode()))):
        r = run(*args, held)
        if r.returncode != 0 or printed(held) != dump:
            raise Failure(f"{args[0]} into the image that holds ATDT1: {r.stderr!r}")
    r = run("--load", list_file(dump.decode()), copy_of(SAMPLE))
    if r.returncode != 1 or b"forward_cmd" not in r.stderr:
        raise Failure(f"ATDT1 loaded into an image without it: exit {r.returncode}")


def test_a_file_name_dos_cannot_open_is_stored_with_a_warning():
    # values as --print writes them (a backslash doubled)
    cases = [("HALLO.VOC", None), (r"C:\\VOXAM\\HALLO.VOC", None),
             ("BEGRUESSUNG_LANG.VOC", "mehr als 8 Zeichen vor dem Punkt"),
             ("HALLO.VOICE", "mehr als 3 Zeichen nach dem Punkt"),
             (r"C:\\VOXAM.DIR\\HALLO.VOC", None),
             (r"C:\\STIMMEN_LANG\\HALLO.VOC", "mehr als 8 Zeichen vor dem Punkt"),
             ("A B.VOC", 'ein Zeichen, das DOS in Namen nicht nimmt (" ")'),
             ("HALLO*.VOC", 'ein Zeichen, das DOS in Namen nicht nimmt ("*")'),
             ("", None)]
    for name in ("greeting_file", "forward_file"):
        for value, why in cases:
            for way, code, err, path in both_ways(name, value):
                what = f"{way} {name}={value!r}"
                if code != 0 or f"{name}={value}\n".encode() not in printed(path):
                    raise Failure(f"{what}: not stored, exit {code}: {err!r}")
                if why is None and err:
                    raise Failure(f"{what}: a message for a name DOS opens: {err!r}")
                if why and (f"Warnung: {name}: DOS oeffnet diese Datei nicht" not in err
                            or why not in err):
                    raise Failure(f"{what}: the warning does not say why: {err!r}")


def test_load_reads_blanks_and_names_as_a_configuration_file_does():
    taken = ["freq1 = 900", "  freq1=900  ", "\tfreq1\t=\t900\t", "freq1=  900", "freq1  =900"]
    for line in taken:
        path = copy_of(SAMPLE)
        r = run("--load", list_file(f"# kept\n{line}\n"), path)
        if r.returncode != 0 or b"\nfreq1=900\n" not in printed(path):
            raise Failure(f"{line!r}: exit {r.returncode}: {r.stderr!r}")
    # an unknown name: the setting it differs from in case or by one or two letters
    named = [("Freq1=900", "freq1"), ("FREQ1 = 900", "freq1"), ("fre1=900", "freq1"),
             ("freq=900", "freq1"), ("frq=900", "freq1"), ("Beep=off", "beep"),
             ("greting_fil=X", "greeting_file"), ("frequency=900", None), ("xyz=1", None)]
    for line, meant in named:
        path = copy_of(SAMPLE)
        conf = list_file(f"beep=off\n{line}\n")
        r = run("--load", conf, path)
        err = r.stderr.decode()
        hint = f"gemeint ist wohl {meant}" if meant else "gemeint ist wohl"
        if r.returncode != 1 or f"--load {conf}, Zeile 2: " not in err or "--set" in err \
                or "unbekannte Einstellung" not in err or (hint in err) != bool(meant) \
                or open(path, "rb").read() != SAMPLE_BYTES:
            raise Failure(f"{line!r}: exit {r.returncode}: {err!r}")


run_tests([
    test_a_dump_loaded_into_another_image_prints_the_same,
    test_the_fewest_and_most_ticks_the_form_stores_carry_over,
    test_a_line_that_never_ends_is_refused_at_once,
    test_from_standard_input_with_a_comment_and_a_blank_line,
    test_through_a_pipe_from_print,
    test_a_bad_line_refuses_the_load_naming_it,
    test_a_set_value_ending_in_a_tab,
    test_a_modem_command_given_with_at_is_refused_unless_the_file_holds_it,
    test_a_file_name_dos_cannot_open_is_stored_with_a_warning,
    test_load_reads_blanks_and_names_as_a_configuration_file_does,
])
