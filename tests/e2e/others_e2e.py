"""End to end: another local user who may write the directory of the file
that root edits, and what the program opens at the file's name.

- A second user swaps the file's directory for a link to one of root's,
  over and over, while root saves by --set and by the form: nothing ever
  appears in root's directory, and no save that went elsewhere ends well.
- A link at the name to a terminal device or to a null device: refused
  with the same words by the form, --print, --set and --load, and only
  looked at (O_PATH), never opened.

usage: others_e2e.py PROGRAM SAMPLE_IMAGE [SET_RUNS FORM_RUNS]
"""
import ctypes
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, Skip, need_root, need_tool, run_or_skip, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
SET_RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 500
FORM_RUNS = int(sys.argv[4]) if len(sys.argv) > 4 else 20
OLD = open(SAMPLE, "rb").read()
NOBODY = 65534
# LeakSanitizer cannot run under ptrace; the other sanitizers can.
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")

# The other user's loop: exchanges R/att and R/alt (renameat2 with
# RENAME_EXCHANGE, which util-linux 2.38 has no command for) until its time
# is up.
SWAPPER = r"""
import ctypes, sys, time
libc = ctypes.CDLL(None, use_errno=True)
a, b, end = sys.argv[1].encode(), sys.argv[2].encode(), time.monotonic() + float(sys.argv[3])
while time.monotonic() < end:
    for _ in range(200):
        libc.renameat2(-100, a, -100, b, 2)
"""
RENAME_EXCHANGE = 2
LIBC = ctypes.CDLL(None, use_errno=True)


def saved_alone(setting):
    """The bytes a --set of `setting` gives the sample with nobody about."""
    d = tempfile.mkdtemp(prefix="vadizozo-alone-")
    try:
        path = os.path.join(d, "VOXAM.COM")
        shutil.copyfile(SAMPLE, path)
        subprocess.run([PROGRAM, "--set", setting, path], check=True, capture_output=True,
                       stdin=subprocess.DEVNULL, env=ENV)
        with open(path, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(d)


SAVED = {on: saved_alone(f"beep={'on' if on else 'off'}") for on in (True, False)}


def read_at(dir_fd, name):
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW, dir_fd=dir_fd)
    except FileNotFoundError:
        return None
    with os.fdopen(fd, "rb") as f:
        return f.read()


class Swapped:
    """A tmpfs with R (sticky or plain, every user may write it), in it the
    other user's directory att with VOXAM.COM and their link alt to T, a
    directory of root's. `real` holds att's directory, wherever its name."""

    def __init__(self, mode):
        need_root("a second user")
        need_tool("setpriv", "util-linux")
        self.work = tempfile.mkdtemp(prefix="vadizozo-others-")
        os.chmod(self.work, 0o755)
        run_or_skip("mount", "-t", "tmpfs", "-o", "size=4m,mode=0755", "tmpfs", self.work)
        self.r = os.path.join(self.work, "R")
        self.t = os.path.join(self.work, "T")
        os.mkdir(self.r)
        os.chmod(self.r, mode)
        os.mkdir(self.t, 0o755)
        self.att, self.alt = os.path.join(self.r, "att"), os.path.join(self.r, "alt")
        os.mkdir(self.att, 0o755)
        os.chown(self.att, NOBODY, NOBODY)
        os.symlink(self.t, self.alt)
        os.chown(self.alt, NOBODY, NOBODY, follow_symlinks=False)
        self.real = os.open(self.att, os.O_RDONLY | os.O_DIRECTORY)
        self.put(OLD)
        self.swapper = None

    def put(self, data):
        """VOXAM.COM in the real directory anew, the other user's."""
        try:
            os.unlink("VOXAM.COM", dir_fd=self.real)
        except FileNotFoundError:
            pass
        fd = os.open("VOXAM.COM", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=self.real)
        os.write(fd, data)
        os.fchown(fd, NOBODY, NOBODY)
        os.close(fd)

    def start_swapping(self, seconds):
        self.swapper = subprocess.Popen(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             sys.executable, "-c", SWAPPER, self.att, self.alt, str(seconds)])

    def pause(self):
        """The swapper stopped, att the real directory again."""
        self.swapper.send_signal(signal.SIGSTOP)
        while open(f"/proc/{self.swapper.pid}/stat").read().rsplit(")", 1)[1].split()[0] != "T":
            time.sleep(0.001)
        if os.path.islink(self.att):
            LIBC.renameat2(-100, self.att.encode(), -100, self.alt.encode(), RENAME_EXCHANGE)

    def go_on(self):
        self.swapper.send_signal(signal.SIGCONT)

    def roots_directory_untouched(self, what, screen=""):
        names = os.listdir(self.t)
        if names:
            st = os.lstat(os.path.join(self.t, names[0]))
            data = open(os.path.join(self.t, names[0]), "rb").read()
            kind = {OLD: "the old bytes", SAVED[True]: "beep on", SAVED[False]: "beep off"}
            raise Failure(f"{what}: root's directory got {names} (uid {st.st_uid},"
                          f" {kind.get(data, 'other bytes')}){screen}")

    def close(self):
        if self.swapper:
            self.swapper.send_signal(signal.SIGCONT)
            self.swapper.kill()
            self.swapper.wait()
        os.close(self.real)
        subprocess.run(["umount", "-l", self.work], capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)


def sets_while_swapping(place, runs):
    """`runs` --set saves while the other user swaps; the number that saved."""
    path = os.path.join(place.att, "VOXAM.COM")
    saved = 0
    for k in range(runs):
        on = k % 2 == 0
        r = subprocess.run([PROGRAM, "--wait", "0", "--set", f"beep={'on' if on else 'off'}", path],
                           capture_output=True, timeout=30, stdin=subprocess.DEVNULL, env=ENV)
        place.roots_directory_untouched(f"--set try {k + 1}")
        if r.returncode == 0:
            saved += 1
            if read_at(place.real, "VOXAM.COM") != SAVED[on]:
                raise Failure(f"--set try {k + 1}: exit 0, but the file does not hold the edit")
    return saved


def form_save_after(path, between):
    """The form on path: E, then `between` runs, then S; its exit code and
    screen."""
    pane = Pane(PROGRAM, [path], extra_env={"ASAN_OPTIONS": "detect_leaks=0"})
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.keys("e")
        pane.wait_text(10, '│ E) Piepton nach "Hallo" : Aus')
        between()
        pane.keys("s")
        code = pane.exit_code(timeout=20)
        return code, "".join(pane.raw_lines())
    finally:
        pane.close()


def forms_while_swapping(place, runs):
    """`runs` form saves of a file deleted before S, the swapper running only
    from just before S; the number that saved."""
    path = os.path.join(place.att, "VOXAM.COM")
    saved = 0
    for k in range(runs):
        place.pause()
        place.put(OLD)

        def deleted_and_let_go(pause=0.002 * (k % 5)):
            os.unlink("VOXAM.COM", dir_fd=place.real)
            place.go_on()
            time.sleep(pause)

        code, screen = form_save_after(path, deleted_and_let_go)
        place.roots_directory_untouched(f"form try {k + 1}", f", exit {code}:\n{screen}")
        if code == 0:
            saved += 1
            if read_at(place.real, "VOXAM.COM") != SAVED[False]:
                raise Failure(f"form try {k + 1}: exit 0, but the file does not hold the edit:\n"
                              + screen)
    return saved


def test_a_directory_swapped_by_another_user_gets_nothing():
    for mode in (0o1777, 0o777):
        place = Swapped(mode)
        try:
            place.start_swapping(600)
            sets = sets_while_swapping(place, SET_RUNS)
            forms = forms_while_swapping(place, FORM_RUNS)
        finally:
            place.close()
        print(f"     R {mode:o}: {sets} of {SET_RUNS} --set and {forms} of {FORM_RUNS} form saves"
              " went through, none elsewhere")
        if not sets or not forms:
            raise Failure(f"R {mode:o}: no save went through at all ({sets} --set, {forms} form)")


NOT_REGULAR = "keine regulaere Datei (FIFO, Geraet oder Socket)"


def opens_of(log, device):
    """The openat calls of the trace that name the device, its link, or the
    device's name in its directory."""
    names = (device, "VOXAM.COM", f'"{os.path.basename(device)}"')
    return [line for line in open(log, encoding="utf-8", errors="replace")
            if "openat(" in line and any(n in line for n in names)]


def test_a_device_at_the_name_is_refused_alike_and_opened_as_data_only():
    need_tool("strace", "strace")
    d = tempfile.mkdtemp(prefix="vadizozo-dev-")
    try:
        load = os.path.join(d, "load.txt")
        with open(load, "w") as f:
            f.write("beep=off\n")
        # Devices of the test's own, never the system's: a save gone wrong
        # here must not replace /dev/null for everyone. A terminal: the
        # far side of a pseudo-terminal pair opened here (devpts takes no
        # file renamed into it); /dev/null: a node of its own.
        primary, secondary = os.openpty()
        terminal = os.ttyname(secondary)
        null = os.path.join(d, "null")
        try:
            os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        except OSError as e:
            raise Skip(f"no device node of our own can be made here ({e.strerror})") from None
        for device in (terminal, null):
            path = os.path.join(d, "VOXAM.COM")
            if os.path.lexists(path):
                os.remove(path)
            os.symlink(device, path)
            for mode in ([], ["--print"], ["--set", "beep=off"], ["--load", load]):
                log = os.path.join(d, "trace")
                r = subprocess.run(["strace", "-f", "-o", log, "-e", "trace=openat", PROGRAM,
                                    *mode, path], capture_output=True, text=True, timeout=30,
                                   stdin=subprocess.DEVNULL, env=ENV)
                what = f"{device} {' '.join(mode) or 'form'}"
                if r.returncode != 1 or NOT_REGULAR not in r.stderr:
                    raise Failure(f"{what}: exit {r.returncode}: {r.stderr}")
                seen = opens_of(log, device)
                if not seen:
                    raise Failure(f"{what}: the trace shows no open of the name")
                for line in seen:
                    # only looked at (O_PATH), never opened: a port's DTR
                    # would rise, a terminal could become the program's
                    if "O_NOCTTY" not in line or "O_PATH" not in line:
                        raise Failure(f"{what}: opened, not only looked at: {line}")
        os.close(primary)
        os.close(secondary)
    finally:
        shutil.rmtree(d)


CHANGED = "seit dem Start veraendert"


def test_a_directory_renamed_into_the_path_above_a_mount_is_a_change():
    """R/a/att holds the file read; R/m/att is a mount with a copy of the
    same bytes. Renaming R/a away and R/m into its place makes the path lead
    to the other file system: a change, never a save of the copy there."""
    need_root("mounting")
    work = tempfile.mkdtemp(prefix="vadizozo-others-")
    r = os.path.join(work, "R")
    a_att, m_att = os.path.join(r, "a", "att"), os.path.join(r, "m", "att")
    os.makedirs(a_att)
    os.makedirs(m_att)
    run_or_skip("mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", m_att)
    try:
        for d in (a_att, m_att):
            shutil.copyfile(SAMPLE, os.path.join(d, "VOXAM.COM"))

        def swap():
            os.rename(os.path.join(r, "a"), os.path.join(r, "a.old"))
            os.rename(os.path.join(r, "m"), os.path.join(r, "a"))

        code, screen = form_save_after(os.path.join(a_att, "VOXAM.COM"), swap)
        if code != 2 or CHANGED not in screen:
            raise Failure(f"exit {code}:\n{screen}")
        for d in (os.path.join(r, "a.old", "att"), os.path.join(r, "a", "att")):
            if open(os.path.join(d, "VOXAM.COM"), "rb").read() != OLD:
                raise Failure(f"{d}/VOXAM.COM was written")
    finally:
        for d in (os.path.join(r, "a", "att"), m_att):
            subprocess.run(["umount", d], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


def test_on_fuse_with_owners_a_directory_renamed_into_the_place_is_a_change():
    """Through bindfs, which keeps owners: the other user's att (the file
    deleted before S) is renamed away and root's directory renamed in its
    place. The save is refused, and root's directory gets nothing."""
    need_root("FUSE")
    need_tool("bindfs", "bindfs")
    if not os.path.exists("/dev/fuse"):
        raise Skip("there is no /dev/fuse")
    work = tempfile.mkdtemp(prefix="vadizozo-others-")
    os.chmod(work, 0o755)
    b, m = os.path.join(work, "b"), os.path.join(work, "m")
    os.makedirs(os.path.join(b, "R", "att"))
    os.makedirs(os.path.join(b, "R", "rootd"), 0o755)
    os.mkdir(m)
    os.chmod(os.path.join(b, "R"), 0o777)
    shutil.copyfile(SAMPLE, os.path.join(b, "R", "att", "VOXAM.COM"))
    run_or_skip("bindfs", "-o", "allow_other", b, m)
    try:
        mr = os.path.join(m, "R")

        def swap():
            os.remove(os.path.join(mr, "att", "VOXAM.COM"))
            os.rename(os.path.join(mr, "att"), os.path.join(mr, "att.old"))
            os.rename(os.path.join(mr, "rootd"), os.path.join(mr, "att"))

        code, screen = form_save_after(os.path.join(mr, "att", "VOXAM.COM"), swap)
        if code != 2 or CHANGED not in screen:
            raise Failure(f"exit {code}:\n{screen}")
        if os.listdir(os.path.join(b, "R", "att")):
            raise Failure(f"root's directory got {os.listdir(os.path.join(b, 'R', 'att'))}")
    finally:
        subprocess.run(["fusermount", "-u", m], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


run_tests([
    test_a_device_at_the_name_is_refused_alike_and_opened_as_data_only,
    test_a_directory_renamed_into_the_path_above_a_mount_is_a_change,
    test_on_fuse_with_owners_a_directory_renamed_into_the_place_is_a_change,
    test_a_directory_swapped_by_another_user_gets_nothing,
])
