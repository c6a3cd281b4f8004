"""End to end: --load on the real program, from a file and from standard
input, with comments, blank lines and a bad line.

usage: load_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, copy_of, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]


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
    if "Zeile 4: --set beep: \"maybe\"" not in err or "Nichts wurde gespeichert." not in err:
        raise Failure(f"message: {err!r}")
    if open(one, "rb").read() != before or os.stat(one).st_mtime_ns != 10**9:
        raise Failure("the file was touched")


def test_a_set_value_ending_in_a_tab():
    one, _ = two_images()
    r = run("--set", "freq1=900\t", one)
    if r.returncode != 0 or b"\nfreq1=900\n" not in printed(one):
        raise Failure(f"exit {r.returncode}: {r.stderr!r}")


run_tests([
    test_a_dump_loaded_into_another_image_prints_the_same,
    test_the_fewest_and_most_ticks_the_form_stores_carry_over,
    test_a_line_that_never_ends_is_refused_at_once,
    test_from_standard_input_with_a_comment_and_a_blank_line,
    test_through_a_pipe_from_print,
    test_a_bad_line_refuses_the_load_naming_it,
    test_a_set_value_ending_in_a_tab,
])
