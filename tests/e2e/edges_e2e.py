"""End to end: --load, --print and --set at their edges on the real program:
a list that cannot be read, one assignment too many, a file that cannot
be read, short files, a model byte and tenths only the file gives, a
damaged tone text under --force.

usage: edges_e2e.py PROGRAM SAMPLE_IMAGE
"""
import errno
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, copy_of, need_root, need_tool, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
ENV = {**os.environ, "LC_ALL": "C.UTF-8"}  # the system's error texts as os.strerror gives them
LOAD_SETS_MAX = 1024


def run(*args, stdin=None, wrapper=()):
    return subprocess.run([*wrapper, PROGRAM, *args], input=stdin, capture_output=True, env=ENV,
                          timeout=60)


def state(path):
    st = os.stat(path)
    return open(path, "rb").read(), st.st_mtime_ns, st.st_mode


def with_bytes(changes, length=None):
    """A copy of the sample with bytes put at offsets, cut to `length`."""
    path = copy_of(SAMPLE)
    data = bytearray(open(path, "rb").read())
    for at, b in changes.items():
        data[at:at + len(b)] = b
    with open(path, "wb") as f:
        f.write(data if length is None else data[:length])
    return path


def printed_line(path, name):
    r = run("--print", path)
    for line in r.stdout.decode().splitlines():
        if line.startswith(name + "="):
            return line
    raise Failure(f"--print {path}: no {name}: exit {r.returncode}, {r.stderr!r}")


def test_a_list_that_cannot_be_read_refuses_the_load_saying_why():
    """A directory (EISDIR) and memory that is not there (EIO, as a failing
    disk gives it): the system's reason, exit 1, the file untouched."""
    image = copy_of(SAMPLE)
    os.utime(image, ns=(10**9, 10**9))
    before = state(image)
    for path, err in ((tempfile.mkdtemp(prefix="vadizozo-list-"), errno.EISDIR),
                      ("/proc/self/mem", errno.EIO)):
        r = run("--load", path, image)
        want = f"VADIZOZO: --load {path}: {os.strerror(err)}\n Nichts wurde gespeichert.\n"
        if r.returncode != 1 or r.stderr.decode() != want or r.stdout:
            raise Failure(f"--load {path}: exit {r.returncode}, {r.stderr!r}, want {want!r}")
        if state(image) != before:
            raise Failure(f"--load {path}: the file was touched")


def test_one_assignment_past_the_most_refuses_the_load_at_its_line():
    """1024 assignments are taken (comments and blank lines between them do
    not count); the 1025th refuses the whole load, naming its line."""
    for extra in (0, 1):
        image = copy_of(SAMPLE)
        before = state(image)
        lines = ["# a list of many", ""]
        for k in range(LOAD_SETS_MAX + extra):
            lines.append("beep=off" if k + 1 == LOAD_SETS_MAX + extra else "beep=on")
            last = len(lines)  # the line number of the last assignment
            if k % 100 == 0:
                lines.append("  # every hundredth")
        r = run("--load", "-", image, stdin=("\n".join(lines) + "\n").encode())
        err = r.stderr.decode()
        if not extra:
            if r.returncode != 0 or printed_line(image, "beep") != "beep=off":
                raise Failure(f"{LOAD_SETS_MAX} assignments: exit {r.returncode}, {err!r}")
            continue
        want = (f"VADIZOZO: --load die Standardeingabe, Zeile {last}: mehr als {LOAD_SETS_MAX}"
                " Zuweisungen\n Nichts wurde gespeichert.\n")
        if r.returncode != 1 or err != want or state(image) != before:
            raise Failure(f"{LOAD_SETS_MAX + 1} assignments: exit {r.returncode}, {err!r}, want {want!r}")


def test_print_of_a_file_that_cannot_be_read_says_why():
    """As another user, a file of mode 000: the reason, exit 1, no lines."""
    need_root("a second user")
    need_tool("setpriv", "util-linux")
    d = tempfile.mkdtemp(prefix="vadizozo-unreadable-")
    os.chmod(d, 0o755)
    path = os.path.join(d, "VOXAM.COM")
    with open(path, "wb") as f:
        f.write(open(SAMPLE, "rb").read())
    os.chmod(path, 0)
    before = state(path)
    r = run("--print", path, wrapper=("setpriv", "--reuid=nobody", "--regid=nogroup",
                                      "--clear-groups"))
    err = r.stderr.decode()
    if r.returncode != 1 or r.stdout or not err.startswith(
            f"VADIZOZO: {path}: {os.strerror(errno.EACCES)}\n"):
        raise Failure(f"exit {r.returncode}, out {r.stdout!r}, err {err!r}")
    if state(path) != before:
        raise Failure("the file was touched")


# The last byte of each setting, in --print's order.
LAST_BYTE = [("modem", 324), ("answer_mode", 318), ("greeting_file", 258), ("forward_file", 309),
             ("beep", 186), ("freq1", 207), ("freq2", 207), ("beep_duration", 207),
             ("forward_by", 113), ("forward_cmd", 149), ("hangup_cmd", 184),
             ("forward_delay", 327), ("function_key", 1692)]


def test_print_of_a_short_file_names_the_settings_past_its_end():
    """Around the ends of the hangup command, the greeting file and the
    delay: a setting is named once its last byte is cut off."""
    said = "; nicht in der Datei, da sie vorher endet: "
    for length in (183, 184, 185, 186, 187, 257, 258, 259, 260, 326, 327, 328, 329):
        path = with_bytes({}, length)
        r = run("--print", path)
        err = r.stderr.decode()
        want = ", ".join(name for name, last in LAST_BYTE if last >= length)
        named = err.split(said, 1)[1].rstrip("\n") if said in err else ""
        if r.returncode != 0 or named != want or len(r.stdout.splitlines()) != 13:
            raise Failure(f"{length} bytes: exit {r.returncode}, named {named!r}, want {want!r}")


def test_a_model_byte_of_2_is_kept_and_printed_as_its_number():
    path = with_bytes({324: b"\x02"})
    if printed_line(path, "modem") != "modem=2":
        raise Failure(printed_line(path, "modem"))
    before = state(path)
    for value in ("plus", "2"):
        r = run("--set", f"modem={value}", path)
        if r.returncode != 0 or state(path) != before:
            raise Failure(f"modem={value}: exit {r.returncode}, {r.stderr!r}, file kept {state(path) == before}")
    r = run("--set", "modem=3", path)
    if r.returncode != 1 or b"--set modem" not in r.stderr or state(path) != before:
        raise Failure(f"modem=3: exit {r.returncode}, {r.stderr!r}")
    r = run("--set", "modem=plain", path)
    if r.returncode != 0 or open(path, "rb").read()[324] != 0:
        raise Failure(f"modem=plain: exit {r.returncode}, {r.stderr!r}")


def test_tenths_of_a_second_print_as_written():
    for digits, shown in ((b"009", "0.9"), (b"001", "0.1"), (b"010", "1"), (b"011", "1.1"),
                          (b"255", "25.5"), (b"099", "9.9")):
        path = with_bytes({204: digits})
        if printed_line(path, "beep_duration") != "beep_duration=" + shown:
            raise Failure(f"{digits}: {printed_line(path, 'beep_duration')}")
        other = copy_of(SAMPLE)
        r = run("--set", "beep_duration=" + shown, other)
        if r.returncode != 0 or open(other, "rb").read()[204:207] != digits:
            raise Failure(f"--set beep_duration={shown}: exit {r.returncode}, {r.stderr!r}")


def test_force_on_a_damaged_tone_text_writes_its_bracket():
    """The bracket at 207 or a digit before it damaged: refused without
    --force; with it the text is written whole and the file is an image."""
    for at, b in ((207, b"x"), (207, b"\x00"), (206, b"]"), (194, b" ")):
        path = with_bytes({at: b})
        before = state(path)
        r = run("--set", "freq1=900", path)
        if r.returncode != 1 or b"keine VoxAm-Datei" not in r.stderr or state(path) != before:
            raise Failure(f"byte {at} = {b!r} without --force: exit {r.returncode}, {r.stderr!r}")
        r = run("--force", "--set", "freq1=900", path)
        data = open(path, "rb").read()
        if r.returncode != 0 or data[194:199] != b"0900," or data[207:208] != b"]":
            raise Failure(f"byte {at} = {b!r}: exit {r.returncode}, {r.stderr!r}, {data[194:208]!r}")
        p = run("--print", path)
        if p.returncode != 0 or p.stderr:
            raise Failure(f"byte {at} = {b!r}: still no image: {p.stderr!r}")


run_tests([
    test_a_list_that_cannot_be_read_refuses_the_load_saying_why,
    test_one_assignment_past_the_most_refuses_the_load_at_its_line,
    test_print_of_a_file_that_cannot_be_read_says_why,
    test_print_of_a_short_file_names_the_settings_past_its_end,
    test_a_model_byte_of_2_is_kept_and_printed_as_its_number,
    test_tenths_of_a_second_print_as_written,
    test_force_on_a_damaged_tone_text_writes_its_bracket,
])
