"""End to end: the program among other writers of the same file, on real
file systems: parallel --set runs, --set while the form is open, a save
that has to wait for another one's lock, rights a directory would hand a
new file, and files that are not images at all.

usage: writers_e2e.py PROGRAM SAMPLE_IMAGE [RACE_ROUNDS]
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, Fat, Skip, copy_of, need_tool, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 500
SAMPLE_BYTES = open(SAMPLE, "rb").read()
IN_USE = "gerade von einem anderen VADIZOZO gespeichert"
CHANGED = "Die Datei wurde seit dem Start veraendert"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(*args, timeout=30):
    return subprocess.run([PROGRAM, *args], capture_output=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def printed(path):
    r = run("--print", path)
    return dict(line.split("=", 1) for line in r.stdout.decode().splitlines())


# ------------------------------------------------ two saves at once

def race(path, rounds):
    """Two --set of different settings at once, `rounds` times: both end
    with 0, and both changes are in the file."""
    lost, refused = [], 0
    states = {bytes(b) for b in valid_states()}
    for n in range(rounds):
        with open(path, "r+b") as f:
            f.write(SAMPLE_BYTES)
        a = subprocess.Popen([PROGRAM, "--set", "beep=off", path], stdin=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        b = subprocess.Popen([PROGRAM, "--set", "modem=plain", path], stdin=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        codes = (a.wait(30), b.wait(30))
        errs = a.stderr.read() + b.stderr.read()
        a.stderr.close()
        b.stderr.close()
        now = read(path)
        claimed_lost = (codes[0] == 0 and now[186] != 0) or (codes[1] == 0 and now[324] != 0)
        if claimed_lost or now not in states or codes != (0, 0):
            lost.append((n, codes, errs.decode(errors="replace")[:200]))
        refused += codes != (0, 0)
    if lost:
        raise Failure(f"{len(lost)} of {rounds} rounds lost a change or failed: {lost[:3]}")
    stray = [n for n in os.listdir(os.path.dirname(path)) if n.startswith("VZ")]
    if stray:
        raise Failure(f"left behind: {stray}")
    print(f"     {rounds} rounds on {path}: no change lost; {refused} rounds with a refusal")


def valid_states():
    """The sample, with either change, both, or none."""
    for beep in (False, True):
        for modem in (False, True):
            b = bytearray(SAMPLE_BYTES)
            if beep:
                b[186] = 0
            if modem:
                b[324], b[318] = 0, ord("q")
            yield b


def test_parallel_sets_on_one_link_keep_both_changes():
    race(copy_of(SAMPLE), ROUNDS)


def test_parallel_sets_in_place_keep_both_changes():
    path = copy_of(SAMPLE)
    os.link(path, os.path.join(os.path.dirname(path), "OTHER.COM"))
    race(path, ROUNDS)


def test_parallel_sets_on_fat_keep_both_changes():
    fat = Fat()
    try:
        path = os.path.join(fat.mnt, "VOXAM.COM")
        shutil.copyfile(SAMPLE, path)
        race(path, ROUNDS)
    finally:
        fat.close()


def test_a_set_while_the_form_is_open_wins_and_the_form_shows_the_way_back():
    path = copy_of(SAMPLE)
    pane = Pane(PROGRAM, [path])
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.keys("a")
        pane.wait_text(3, "│ A) Modemtyp : ZyXEL U1496 B/E/S  ")
        r = run("--set", "freq1=900", path)
        if r.returncode != 0:
            raise Failure(f"--set: {r.returncode} {r.stderr}")
        pane.keys("s")
        code = pane.exit_code()
        screen = "".join(pane.raw_lines())
    finally:
        pane.close()
    if code != 2 or CHANGED not in screen or "vadizozo --set 'modem=plain'" not in screen:
        raise Failure(f"exit {code}:\n{screen}")
    if read(path)[194:198] != b"0900":
        raise Failure("the --set change was undone")


# ------------------------------------------------ a lock held by another

class HeldLock:
    """flock(1) holding the file's lock, as a stuck save would."""

    def __init__(self, path):
        need_tool("flock", "util-linux")
        self.proc = subprocess.Popen(["flock", path, "sh", "-c", "echo held; exec sleep 60"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        if self.proc.stdout.readline() != b"held\n":
            raise Failure("flock did not take the lock")

    def close(self):
        os.killpg(self.proc.pid, signal.SIGKILL)  # flock and the sleep that holds its lock
        self.proc.wait()
        self.proc.stdout.close()


def test_a_set_gives_up_on_a_held_lock_within_its_bound():
    path = copy_of(SAMPLE)
    lock = HeldLock(path)
    try:
        begun = time.monotonic()
        r = run("--set", "beep=off", path)
        took = time.monotonic() - begun
    finally:
        lock.close()
    err = r.stderr.decode()
    if r.returncode != 2 or IN_USE not in err or took > 15:
        raise Failure(f"exit {r.returncode} after {took:.1f} s: {err}")
    if read(path) != SAMPLE_BYTES:
        raise Failure("written under another's lock")
    print(f"     gave up after {took:.1f} s")


def test_an_ending_signal_ends_the_wait_for_the_lock_at_once():
    path = copy_of(SAMPLE)
    lock = HeldLock(path)
    try:
        p = subprocess.Popen([PROGRAM, "--set", "beep=off", path], stdin=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # well inside the wait (a few seconds)
        sent = time.monotonic()
        p.send_signal(signal.SIGTERM)
        code = p.wait(10)
        took = time.monotonic() - sent
    finally:
        lock.close()
    if code != -signal.SIGTERM or took > 1.5:
        raise Failure(f"ended with {code} after {took:.1f} s")
    if read(path) != SAMPLE_BYTES:
        raise Failure("file changed")


def test_the_forms_save_gives_up_on_a_held_lock_and_shows_the_way_back():
    path = copy_of(SAMPLE)
    pane = Pane(PROGRAM, [path])
    lock = None
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.keys("e")
        pane.wait_text(10, "│ E) Piepton nach \"Hallo\" : Aus")
        lock = HeldLock(path)
        pane.keys("s")
        code = pane.exit_code(timeout=20)
        screen = "".join(pane.raw_lines())
    finally:
        if lock:
            lock.close()
        pane.close()
    if code != 2 or IN_USE not in screen or "vadizozo --set 'beep=off'" not in screen:
        raise Failure(f"exit {code}:\n{screen}")
    if read(path) != SAMPLE_BYTES:
        raise Failure("written under another's lock")


# ------------------------------------------------ rights

def test_a_directory_default_acl_does_not_reach_the_saved_file():
    need_tool("setfacl", "acl")
    d = tempfile.mkdtemp(prefix="vadizozo-acl-")
    path = os.path.join(d, "VOXAM.COM")
    shutil.copyfile(SAMPLE, path)
    os.chmod(path, 0o640)
    r = subprocess.run(["setfacl", "-d", "-m", "u:nobody:rwx", d], capture_output=True, text=True)
    if r.returncode != 0:
        raise Skip("no ACLs here: " + r.stderr.strip())
    before = subprocess.run(["getfacl", "-cp", path], capture_output=True, text=True).stdout
    r = run("--set", "beep=off", path)
    after = subprocess.run(["getfacl", "-cp", path], capture_output=True, text=True).stdout
    if r.returncode != 0 or read(path)[186] != 0:
        raise Failure(f"not saved: {r.stderr}")
    if after != before or "nobody" in after or os.stat(path).st_mode & 0o7777 != 0o640:
        raise Failure(f"rights changed:\nbefore\n{before}after\n{after}")


def test_a_chmod_while_the_form_runs_is_kept():
    for links in (1, 2):
        path = copy_of(SAMPLE)
        if links == 2:
            os.link(path, path + ".2")
        pane = Pane(PROGRAM, [path])
        try:
            pane.wait_text(24, "╘═ Wählen")
            pane.keys("e")
            pane.wait_text(10, "│ E) Piepton nach \"Hallo\" : Aus")
            os.chmod(path, 0o600)
            if os.geteuid() == 0:
                os.chown(path, 65534, 65534)
            pane.keys("s")
            code = pane.exit_code()
        finally:
            pane.close()
        st = os.stat(path)
        owner = (st.st_uid, st.st_gid) if os.geteuid() == 0 else (65534, 65534)
        if code != 0 or st.st_mode & 0o7777 != 0o600 or owner != (65534, 65534):
            raise Failure(f"{links} links: exit {code}, mode {st.st_mode:o}, owner {owner}")


# ------------------------------------------------ files that are not images

def odd_files(d):
    """name -> bytes, each a file the program may be pointed at."""
    tone = bytearray(SAMPLE_BYTES)
    tone[198] = ord("x")
    return {
        "empty": b"",
        "150": SAMPLE_BYTES[:150],
        "1692": SAMPLE_BYTES[:1692],
        "1693": SAMPLE_BYTES[:1693],
        "2048": SAMPLE_BYTES + bytes(2048 - len(SAMPLE_BYTES)),
        "text": b"Liebe Anna,\nanbei die Liste.\n" * 20,
        "elf": read("/bin/true")[:2000],
        "tone": bytes(tone),
    }


# name: (an image?, settings past the end as --print names them)
ODD = {
    "empty": (False, "modem, answer_mode, greeting_file"),
    "150": (False, "modem, answer_mode, greeting_file"),
    "1692": (False, "function_key"),
    "1693": (True, ""),
    "2048": (True, ""),
    "text": (False, "function_key"),
    "elf": (False, ""),
    "tone": (False, ""),
}


def test_files_that_are_not_images():
    d = tempfile.mkdtemp(prefix="vadizozo-odd-")
    for name, data in odd_files(d).items():
        image, past = ODD[name]
        path = os.path.join(d, name + ".COM")
        with open(path, "wb") as f:
            f.write(data)
        p = run("--print", path)
        lines = p.stdout.decode().splitlines()
        warning = p.stderr.decode()
        if p.returncode != 0 or len(lines) != 13:
            raise Failure(f"{name}: --print exit {p.returncode}, {len(lines)} lines")
        if image != (warning == "") or (not image and warning.count("\n") != 1):
            raise Failure(f"{name}: --print warning {warning!r}")
        if past and past not in warning:
            raise Failure(f"{name}: {past!r} not named in {warning!r}")
        s = run("--set", "forward_by=key", path)
        if image != (s.returncode == 0) or (not image and "mit --force" not in s.stderr.decode()):
            raise Failure(f"{name}: --set without --force: {s.returncode} {s.stderr}")
        if not image and read(path) != data:
            raise Failure(f"{name}: refused, yet written")
        check_forced(name, path, data)


def check_forced(name, path, data):
    """With --force: a setting inside the file is set, one beyond its end
    refused unless it leaves the setting as it reads."""
    with open(path, "wb") as f:
        f.write(data)
    inside = run("--force", "--set", "forward_by=key", path)
    if len(data) > 113 and (inside.returncode != 0 or read(path)[113] != 0):
        raise Failure(f"{name}: forward_by not set: {inside.returncode} {inside.stderr}")
    for value, refused in (("F5", len(data) <= 1692), (None, False)):
        value = value or printed(path)["function_key"]  # as the file reads: always accepted
        r = run("--force", "--set", f"function_key={value}", path)
        if refused != (r.returncode == 1) or (refused and b"endet nach" not in r.stderr):
            raise Failure(f"{name}: function_key={value}: {r.returncode} {r.stderr}")
        if refused and len(read(path)) != len(data):
            raise Failure(f"{name}: length changed")


def test_the_form_on_odd_files_says_what_it_could_not_store():
    d = tempfile.mkdtemp(prefix="vadizozo-short-")
    files = odd_files(d)
    # row: A (the model, byte 324) and I (forwarding, byte 113) pressed, then S
    for name, note in (("150", "; nicht gespeichert, da die Datei vorher endet: modem ]"),
                       ("text", " ]"), ("1693", " ]")):
        path = os.path.join(d, name + ".COM")
        with open(path, "wb") as f:
            f.write(files[name])
        pane = Pane(PROGRAM, [path])
        try:
            pane.wait_text(24, "╘═ Wählen")
            title = pane.lines()[0]
            before = pane.lines()[14]
            pane.keys("a")
            pane.keys("i")
            pane.wait("I to change", lambda: pane.lines()[14] != before)
            pane.keys("s")
            code = pane.exit_code()
            screen = " ".join("".join(pane.raw_lines()).split())
        finally:
            pane.close()
        image = ODD[name][0]
        if image == ("Keine VoxAm-Datei? " in title) or (not image and name + ".COM" not in title):
            raise Failure(f"{name}: title: {title}")
        want = bytearray(files[name])
        want[113] = 0 if files[name][113] else 65
        if len(want) > 324:
            want[324] = (1 - files[name][324]) & 0xFF  # A: 1 - plus
        now = read(path)
        if code != 0 or "Aenderungen gespeichert." not in screen or now[113] != want[113] or \
                (len(now) > 324 and now[324] != want[324]) or len(now) != len(want):
            raise Failure(f"{name}: exit {code}:\n{screen}")
        if f"{name}.COM{note} abgeschlossen" not in screen:
            raise Failure(f"{name}: closing line:\n{screen}")


run_tests([
    test_parallel_sets_on_one_link_keep_both_changes,
    test_parallel_sets_in_place_keep_both_changes,
    test_parallel_sets_on_fat_keep_both_changes,
    test_a_set_while_the_form_is_open_wins_and_the_form_shows_the_way_back,
    test_a_set_gives_up_on_a_held_lock_within_its_bound,
    test_an_ending_signal_ends_the_wait_for_the_lock_at_once,
    test_the_forms_save_gives_up_on_a_held_lock_and_shows_the_way_back,
    test_a_directory_default_acl_does_not_reach_the_saved_file,
    test_a_chmod_while_the_form_runs_is_kept,
    test_files_that_are_not_images,
    test_the_form_on_odd_files_says_what_it_could_not_store,
])
