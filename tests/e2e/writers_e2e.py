"""End to end: the program among other writers of the same file, on real
file systems: parallel --set runs, --set while the form is open, a save
that has to wait for another one's lock (held by another user, another
program, on FUSE), many saves at once with slow flushes, rights a
directory would hand a new file, and files that are not images at all.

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
from tmuxrun import (Failure, Pane, Fat, Skip, copy_of, need_root, need_tool,  # noqa: E402
                     run_tests)

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 500
SAMPLE_BYTES = open(SAMPLE, "rb").read()
IN_USE = "gerade von einem anderen VADIZOZO gespeichert"
LOCKED_BY = "Die Datei ist gesperrt von PID {} ({})"
CHANGED = "Die Datei wurde seit dem Start veraendert"
# LeakSanitizer cannot run under ptrace; the other sanitizers can.
TRACED_ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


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

def as_nobody():
    need_root("a second user")
    need_tool("setpriv", "util-linux")
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


class HeldLock:
    """flock(1) holding the lock of a file or a directory, as a stuck save
    or any other program would; `user` is a command line to run it as
    another user, `seconds` how long it holds it."""

    def __init__(self, path, user=(), seconds=60, directory=False):
        need_tool("flock", "util-linux")
        argv = [*user, "flock", *(["-o"] if directory else []), path,
                "sh", "-c", f"echo held; exec sleep {seconds}"]
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        if self.proc.stdout.readline() != b"held\n":
            raise Failure(f"flock did not take the lock of {path}")
        self.pid = self.proc.pid  # setpriv execs flock, which keeps the lock itself

    def close(self):
        os.killpg(self.proc.pid, signal.SIGKILL)  # flock and the sleep that holds its lock
        self.proc.wait()
        self.proc.stdout.close()


def timed_set(path, *options):
    begun = time.monotonic()
    r = run(*options, "--set", "beep=off", path)
    return r, time.monotonic() - begun


def test_a_set_gives_up_on_a_held_lock_within_its_bound():
    """--wait SECONDS is the bound (0: none), 5 s without it; the message
    names the holder and never calls flock another VADIZOZO."""
    for options, bound in (((), 5.0), (("--wait", "0"), 0.0), (("--wait", "1.5"), 1.5)):
        path = copy_of(SAMPLE)
        lock = HeldLock(path)
        try:
            r, took = timed_set(path, *options)
        finally:
            lock.close()
        err = r.stderr.decode()
        named = LOCKED_BY.format(lock.pid, "flock")
        if r.returncode != 2 or named not in err or IN_USE in err or \
                not bound <= took <= bound + 1.0:
            raise Failure(f"{options}: exit {r.returncode} after {took:.2f} s: {err}")
        if read(path) != SAMPLE_BYTES:
            raise Failure("written under another's lock")
        print(f"     {' '.join(options) or 'no --wait'}: gave up after {took:.2f} s")


def test_another_instance_holding_the_lock_is_named_as_one():
    need_tool("strace", "strace")
    path = copy_of(SAMPLE)
    slow = subprocess.Popen(["strace", "-o", "/dev/null", "-e", "inject=fsync:delay_exit=3000000",
                             PROGRAM, "--set", "modem=plain", path], stdin=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=TRACED_ENV)
    try:
        time.sleep(1.0)  # well inside its first slowed flush, under its lock
        r, took = timed_set(path, "--wait", "0.5")
    finally:
        slow.wait(30)
    err = r.stderr.decode()
    if r.returncode != 2 or IN_USE + " (PID " not in err:
        raise Failure(f"exit {r.returncode} after {took:.2f} s: {err}")


def test_another_user_locking_the_directory_delays_no_save():
    """Only those who can open the file take part in its lock: nobody, who
    may read the directory but not the 0600 file, holds the directory's
    lock, and the save goes on at once (0755 and sticky 1777)."""
    user = as_nobody()
    for mode in (0o755, 0o1777):
        path = copy_of(SAMPLE)
        d = os.path.dirname(path)
        os.chmod(d, mode)
        os.chmod(path, 0o600)
        lock = HeldLock(d, user, directory=True)
        try:
            r, took = timed_set(path)
        finally:
            lock.close()
        if r.returncode != 0 or read(path)[186] != 0 or took > 2.5:
            raise Failure(f"{mode:o}: exit {r.returncode} after {took:.2f} s: {r.stderr}")
        print(f"     {mode:o}: saved after {took * 1000:.0f} ms")


def test_another_user_who_may_read_the_file_can_delay_it_within_the_bound():
    user = as_nobody()
    path = copy_of(SAMPLE)
    os.chmod(os.path.dirname(path), 0o755)
    os.chmod(path, 0o644)
    lock = HeldLock(path, user)
    try:
        r, took = timed_set(path, "--wait", "1")
    finally:
        lock.close()
    err = r.stderr.decode()
    if r.returncode != 2 or LOCKED_BY.format(lock.pid, "flock") not in err or not 1 <= took <= 2:
        raise Failure(f"exit {r.returncode} after {took:.2f} s: {err}")
    if read(path) != SAMPLE_BYTES:
        raise Failure("written under another's lock")


def test_on_fuse_the_directory_and_the_file_share_one_bound():
    """fusefat: the directory held 4.5 s, then the file 12 s: the save is
    refused after its one bound of 5 s, not after 9.5."""
    fat = Fat()
    locks = []
    try:
        path = os.path.join(fat.mnt, "VOXAM.COM")
        shutil.copyfile(SAMPLE, path)
        locks.append(HeldLock(path, seconds=12))
        locks.append(HeldLock(fat.mnt, seconds=4.5, directory=True))
        r, took = timed_set(path)
    finally:
        for lock in locks:
            lock.close()
        fat.close()
    err = r.stderr.decode()
    if r.returncode != 2 or LOCKED_BY.format(locks[0].pid, "flock") not in err or \
            abs(took - 5.0) > 0.3:
        raise Failure(f"exit {r.returncode} after {took:.2f} s: {err}")
    print(f"     refused after {took:.2f} s")


CROWD = """
import fcntl, os, sys, time
path, hold = sys.argv[1], float(sys.argv[2])
while True:
    fd = os.open(path, os.O_RDONLY)
    fcntl.flock(fd, fcntl.LOCK_EX)
    data = os.pread(fd, 1 << 16, 0)
    time.sleep(hold)
    with open(f"{path}.{os.getpid()}", "wb") as f:
        f.write(data)
    os.rename(f"{path}.{os.getpid()}", path)
    os.close(fd)
"""


def test_a_crowd_that_keeps_replacing_the_file_is_a_lock_not_a_change():
    """Six programs each lock the file, hold it 3 ms and put a copy of its
    bytes at its name, over and over: a --set with --wait 0.5 saves, or is
    refused as locked within that one bound. Each run has a file and a
    crowd of its own, so until the save nobody changes the bytes, and it
    never says they were changed."""
    codes = []
    for n in range(20):
        path = copy_of(SAMPLE)
        crowd = [subprocess.Popen([sys.executable, "-c", CROWD, path, "0.003"]) for _ in range(6)]
        try:
            time.sleep(0.1)
            r, took = timed_set(path, "--wait", "0.5")
        finally:
            for p in crowd:
                p.kill()
                p.wait()
        err = r.stderr.decode()
        if CHANGED in err or r.returncode not in (0, 2) or took > 0.95 or \
                (r.returncode == 2 and "ist gesperrt" not in err):
            raise Failure(f"run {n}: exit {r.returncode} after {took:.2f} s: {err}")
        codes.append(r.returncode)
    print(f"     {codes.count(0)} saved, {codes.count(2)} refused as locked")


def test_on_fuse_a_held_directory_is_named_as_the_directory():
    """fusefat: the directory's lock, which a save of another file there
    takes, is what the save waited for; the file itself is not locked."""
    fat = Fat()
    lock = None
    try:
        path = os.path.join(fat.mnt, "B.COM")
        shutil.copyfile(SAMPLE, path)
        lock = HeldLock(fat.mnt, seconds=5, directory=True)
        r, took = timed_set(path, "--wait", "1")
    finally:
        if lock:
            lock.close()
        fat.close()
    err = r.stderr.decode()
    want = f"Das Verzeichnis der Datei ist gesperrt von PID {lock.pid} (flock)"
    if r.returncode != 2 or want not in err or "Die Datei ist gesperrt" in err:
        raise Failure(f"exit {r.returncode} after {took:.2f} s: {err}")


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
    if code != 2 or LOCKED_BY.format(lock.pid, "flock") not in screen or \
            "vadizozo --set 'beep=off'" not in screen:
        raise Failure(f"exit {code}:\n{screen}")
    if read(path) != SAMPLE_BYTES:
        raise Failure("written under another's lock")


# ------------------------------------------------ many at once, slow flushes

def slowed(delay_us):
    """The command words that slow every fsync by delay_us, as on a slow
    stick; none for 0."""
    if not delay_us:
        return []
    need_tool("strace", "strace")
    return ["strace", "-o", "/dev/null", "-e", f"inject=fsync:delay_exit={delay_us}"]


def run_all(argvs):
    """Starts every command line at once; their exit codes and messages."""
    procs = [subprocess.Popen(a, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, env=TRACED_ENV) for a in argvs]
    out = []
    for p in procs:
        err = p.communicate(timeout=300)[1]
        out.append((p.returncode, err.decode(errors="replace")))
    return out


class Ext4Dir:
    """A directory on ext4: under the temporary directory where that is
    ext4, else on a 64 MiB loop-mounted ext4 of our own."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="vadizozo-ext4-")
        self.mnt = None
        kind = subprocess.run(["stat", "-f", "-c", "%T", self.work], capture_output=True,
                              text=True).stdout.strip()
        self.path = self.work
        if kind in ("ext2/ext3", "ext4"):
            return
        need_root("a loop-mounted ext4")
        need_tool("mkfs.ext4", "e2fsprogs")
        image = os.path.join(self.work, "ext4.img")
        with open(image, "wb") as f:
            f.truncate(64 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True, capture_output=True)
        self.mnt = os.path.join(self.work, "mnt")
        os.mkdir(self.mnt)
        r = subprocess.run(["mount", "-o", "loop", image, self.mnt], capture_output=True, text=True)
        if r.returncode != 0:
            self.mnt = None
            raise Skip("mount -o loop: " + r.stderr.strip())
        self.path = self.mnt

    def close(self):
        if self.mnt:
            subprocess.run(["umount", self.mnt], capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)


def test_twenty_images_in_one_directory_save_side_by_side():
    """Unrelated files do not wait for each other: 20 images in one
    directory, each fsync slowed by 200 ms, saved at once."""
    slow = slowed(200000)
    d = Ext4Dir()
    try:
        paths = [os.path.join(d.path, f"IMAGE{n:02}.COM") for n in range(21)]
        for p in paths:
            shutil.copyfile(SAMPLE, p)
        begun = time.monotonic()
        run_all([[*slow, PROGRAM, "--set", "beep=off", paths[20]]])
        one = time.monotonic() - begun
        begun = time.monotonic()
        results = run_all([[*slow, PROGRAM, "--set", "beep=off", p] for p in paths[:20]])
        batch = time.monotonic() - begun
    finally:
        d.close()
    failed = [(n, code, err[:160]) for n, (code, err) in enumerate(results) if code != 0]
    print(f"     one save {one:.2f} s, 20 side by side {batch:.2f} s")
    if failed:
        raise Failure(f"{len(failed)} of 20 failed: {failed[:3]}")
    if batch > 10 * one:
        raise Failure("the saves of different files waited for each other")


# One run's change: setting=value, each different from the sample's value
# (beep_duration and forward_delay are left out: their values are rounded
# to the image's steps, so a value given is not always the value read).
def change_of(n):
    choices = {"modem": ["plain"], "answer_mode": ["greeting", "voice-data", "voice-data-fax"],
               "beep": ["off"], "forward_by": ["key"],
               "function_key": [f"F{k}" for k in range(3, 13)]}
    texts = {"greeting_file": "G{}.VOC", "forward_file": "W{}.VOC", "forward_cmd": "DT{}",
             "hangup_cmd": "H{}", "freq1": "{}", "freq2": "{}"}
    names = list(choices) + list(texts)
    name = names[n % len(names)]
    if name in choices:
        return name, choices[name][n // len(names) % len(choices[name])]
    return name, texts[name].format(300 + n if name == "freq1" else 1300 + n
                                    if name == "freq2" else n)


def fifty_sets_on_one_file(path, delay_us):
    """50 --set of different settings on one file at once, --wait 60: all
    end with 0, and each setting holds one of the values given it: none
    lost, none undone by a run that read the file before another's save."""
    changes = [change_of(n) for n in range(50)]
    before = printed(path)
    begun = time.monotonic()
    results = run_all([[*slowed(delay_us), PROGRAM, "--wait", "60", "--set", f"{k}={v}", path]
                       for k, v in changes])
    took = time.monotonic() - begun
    failed = [(n, code, err[:160]) for n, (code, err) in enumerate(results) if code != 0]
    if failed:
        raise Failure(f"{len(failed)} of 50 failed: {failed[:3]}")
    now = printed(path)
    for name in {k for k, _ in changes}:
        given = {v for k, v in changes if k == name}
        if now[name] not in given or before[name] in given:
            raise Failure(f"{name}={now[name]}, given {sorted(given)}: a change lost")
    print(f"     50 side by side on {path}: all saved in {took:.2f} s")


def fifty_sets_in(place, directory, delay_us):
    """fifty_sets_on_one_file on a copy of the sample in `directory` of
    `place`, which is closed however it ends."""
    try:
        path = os.path.join(directory, "VOXAM.COM")
        shutil.copyfile(SAMPLE, path)
        fifty_sets_on_one_file(path, delay_us)
    finally:
        place.close()


def test_fifty_sets_on_one_file_on_ext4_with_slow_flushes():
    slowed(200000)  # skips here where strace is missing
    d = Ext4Dir()
    fifty_sets_in(d, d.path, 200000)


def test_fifty_sets_on_one_file_on_fat():
    fat = Fat()
    fifty_sets_in(fat, fat.mnt, 0)


# ------------------------------------------------ rights

def test_a_directory_default_acl_does_not_reach_the_saved_file():
    need_tool("setfacl", "acl")
    d = tempfile.mkdtemp(prefix="vadizozo-acl-")
    path = os.path.join(d, "VOXAM.COM")
    shutil.copyfile(SAMPLE, path)
    os.chmod(path, 0o640)
    r = subprocess.run(["setfacl", "-d", "-m", "u:nobody:rwx", d], capture_output=True, text=True)
    if r.returncode != 0:
        raise Skip("the file system here takes no ACLs: " + r.stderr.strip())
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


# In this order each of the four parts ctest runs (every fourth test from
# the k-th) gets one of the four longest and takes about as long as the
# others.
run_tests([
    test_parallel_sets_on_fat_keep_both_changes,
    test_parallel_sets_on_one_link_keep_both_changes,
    test_fifty_sets_on_one_file_on_ext4_with_slow_flushes,
    test_parallel_sets_in_place_keep_both_changes,
    test_another_user_locking_the_directory_delays_no_save,
    test_a_set_gives_up_on_a_held_lock_within_its_bound,
    test_another_instance_holding_the_lock_is_named_as_one,
    test_the_forms_save_gives_up_on_a_held_lock_and_shows_the_way_back,
    test_a_directory_default_acl_does_not_reach_the_saved_file,
    test_on_fuse_the_directory_and_the_file_share_one_bound,
    test_a_crowd_that_keeps_replacing_the_file_is_a_lock_not_a_change,
    test_twenty_images_in_one_directory_save_side_by_side,
    test_a_set_while_the_form_is_open_wins_and_the_form_shows_the_way_back,
    test_a_chmod_while_the_form_runs_is_kept,
    test_on_fuse_a_held_directory_is_named_as_the_directory,
    test_another_user_who_may_read_the_file_can_delay_it_within_the_bound,
    test_fifty_sets_on_one_file_on_fat,
    test_the_form_on_odd_files_says_what_it_could_not_store,
    test_an_ending_signal_ends_the_wait_for_the_lock_at_once,
    test_files_that_are_not_images,
])
