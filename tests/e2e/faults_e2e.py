"""End to end: saves that meet real faults, odd files, and resizing.

usage: faults_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, Skip, cursor_visible, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
SAMPLE_BYTES = open(SAMPLE, "rb").read()


def saved_form(b):
    """The sample after A (plain model) and S, by the settings block's rules."""
    b = bytearray(b)
    b[324] = 0
    b[318] = ord("q")  # answer mode 1 sets q over the model's 1
    return bytes(b)


def run_a_then(path, end_key, wrapper=(), env=None):
    """Runs the program (under `wrapper`, if any), presses A, then end_key."""
    argv = [*wrapper, PROGRAM, path]
    pane = Pane(argv[0], argv[1:], extra_env=env)
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.keys("a")
        pane.wait_text(3, "│ A) Modemtyp : ZyXEL U1496 B/E/S  ")
        pane.keys(end_key)
        return pane.exit_code(), pane.lines()
    finally:
        pane.close()


class TinyFs:
    """A 64 KiB tmpfs of our own, for the faults a real file system gives."""

    def __init__(self):
        if os.geteuid() != 0:
            raise Skip("mounting a tmpfs needs root")
        self.dir = tempfile.mkdtemp(prefix="vadizozo-fs-")
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", self.dir],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise Skip("mount: " + r.stderr.strip())

    def close(self):
        subprocess.run(["umount", "-l", self.dir])
        os.rmdir(self.dir)


def expect_failed_save(path, code, rows):
    if code != 2:
        raise Failure(f"exit code {code}")
    screen = "\n".join(rows)
    if "Speichern fehlgeschlagen" not in screen or "Aenderungen gespeichert" in screen:
        raise Failure("screen:\n" + screen)
    if open(path, "rb").read() != SAMPLE_BYTES:
        raise Failure("file changed")
    left = sorted(os.listdir(os.path.dirname(path)))
    return left


def test_full_file_system():
    fs = TinyFs()
    try:
        path = os.path.join(fs.dir, "VOXAM.COM")
        shutil.copyfile(SAMPLE, path)
        fd = os.open(os.path.join(fs.dir, "fill"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"f" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fd)
        code, rows = run_a_then(path, "s")
        left = expect_failed_save(path, code, rows)
        if left != ["VOXAM.COM", "fill"]:
            raise Failure(f"left behind: {left}")
        if "No space left on device" not in "".join(rows):  # wrapped at 80
            raise Failure("no system error text:\n" + "\n".join(rows))
        if "vadizozo --set 'modem=plain' -- " not in "".join(rows):
            raise Failure("the edits lost without a way back:\n" + "\n".join(rows))
    finally:
        fs.close()


def test_place_that_cannot_be_written():
    if os.geteuid() == 0:  # root writes through permission bits: use a read-only mount
        fs = TinyFs()
        try:
            path = os.path.join(fs.dir, "VOXAM.COM")
            shutil.copyfile(SAMPLE, path)
            subprocess.run(["mount", "-o", "remount,ro", fs.dir], check=True)
            code, rows = run_a_then(path, "s")
            expect_failed_save(path, code, rows)
        finally:
            fs.close()
    else:
        d = tempfile.mkdtemp(prefix="vadizozo-ro-")
        path = os.path.join(d, "VOXAM.COM")
        shutil.copyfile(SAMPLE, path)
        os.chmod(path, 0o444)
        os.chmod(d, 0o555)
        try:
            code, rows = run_a_then(path, "s")
            expect_failed_save(path, code, rows)
        finally:
            os.chmod(d, 0o755)
            shutil.rmtree(d)


def test_save_through_a_symbolic_link():
    d = tempfile.mkdtemp(prefix="vadizozo-ln-")
    try:
        os.mkdir(os.path.join(d, "real"))
        target = os.path.join(d, "real", "VOXAM.COM")
        shutil.copyfile(SAMPLE, target)
        link = os.path.join(d, "voxam-link")
        os.symlink("real/VOXAM.COM", link)
        code, _ = run_a_then(link, "s")
        if code != 0:
            raise Failure(f"exit code {code}")
        if not os.path.islink(link) or os.readlink(link) != "real/VOXAM.COM":
            raise Failure("the link was replaced")
        if open(target, "rb").read() != saved_form(SAMPLE_BYTES):
            raise Failure("target not written")
        if os.listdir(os.path.join(d, "real")) != ["VOXAM.COM"]:
            raise Failure("temporary file left behind")
    finally:
        shutil.rmtree(d)


def test_two_hard_links_and_mode_640():
    d = tempfile.mkdtemp(prefix="vadizozo-hl-")
    try:
        a, b = os.path.join(d, "VOXAM.COM"), os.path.join(d, "other.com")
        shutil.copyfile(SAMPLE, a)
        os.chmod(a, 0o640)
        os.link(a, b)
        inode = os.stat(a).st_ino
        code, _ = run_a_then(a, "s")
        if code != 0:
            raise Failure(f"exit code {code}")
        st = os.stat(a)
        if st.st_ino != inode or st.st_nlink != 2 or (st.st_mode & 0o7777) != 0o640:
            raise Failure(f"inode {st.st_ino}/{inode}, links {st.st_nlink}, mode {oct(st.st_mode)}")
        if open(b, "rb").read() != saved_form(SAMPLE_BYTES):
            raise Failure("the other link does not see the new bytes")
    finally:
        shutil.rmtree(d)


def test_resize_in_the_middle_of_an_edit():
    """The edit goes on where it was after the notice, which took no key."""
    d = tempfile.mkdtemp(prefix="vadizozo-rs-")
    path = os.path.join(d, "VOXAM.COM")
    shutil.copyfile(SAMPLE, path)
    pane = Pane(PROGRAM, [path])
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.keys("c")
        pane.wait("the editor", lambda: cursor_visible(pane))
        pane.type("NEU")
        pane.wait_text(7, "│ C) Sprachdatei \"Hallo\" : NEU ")
        pane.tmux("resize-window", "-t", "main", "-x", "60", "-y", "20")
        pane.wait_text(1, "Fenster zu klein")
        pane.type("XY")  # behind the notice: read and dropped
        time.sleep(0.2)  # for them to be read while the notice stands: nothing shows it
        pane.tmux("resize-window", "-t", "main", "-x", "100", "-y", "30")
        pane.wait_text(7, "│ C) Sprachdatei \"Hallo\" : NEU ")
        rows = pane.lines()
        if not rows[0].startswith("╒═ VoxAm") or not rows[23].startswith("╘═ Wählen"):
            raise Failure("form not whole:\n" + "\n".join(rows))
        if any(len(r) > 80 for r in rows) or any(rows[24:]):
            raise Failure("form not at the top left")
        if pane.info("#{cursor_x},#{cursor_y}") != "30,6":  # just after NEU
            raise Failure("cursor at " + pane.info("#{cursor_x},#{cursor_y}"))
        pane.type(".VOC")
        pane.keys("Enter")
        pane.wait("the editor to end", lambda: not cursor_visible(pane))
        pane.keys("s")
        if pane.exit_code() != 0:
            raise Failure("exit code")
        if open(path, "rb").read()[209:259] != b"NEU.VOC".ljust(50):
            raise Failure("the edit was lost, or the keys behind the notice acted")
    finally:
        pane.close()
        shutil.rmtree(d)


def syscalls_of_a_save(path):
    """The traced calls of a run that presses A then S, one line each."""
    if not shutil.which("strace"):
        raise Skip("strace is not installed")
    trace = path + ".trace"
    # LeakSanitizer cannot work under ptrace; a sanitized build runs without it.
    code, _ = run_a_then(path, "s", ("strace", "-f", "-qq", "-o", trace, "-e",
                                     "trace=openat,write,pwrite64,fsync,rename,renameat,renameat2"),
                         env={"ASAN_OPTIONS": "detect_leaks=0"})
    if code != 0:
        raise Failure(f"exit code {code}")
    with open(trace) as f:
        calls = f.read().splitlines()
    os.remove(trace)
    return calls


def first(calls, test, what):
    for k, call in enumerate(calls):
        if test(call):
            return k
    raise Failure(f"no {what} in the trace:\n" + "\n".join(calls[-30:]))


def test_success_is_reported_after_the_bytes_reach_the_disk():
    d = tempfile.mkdtemp(prefix="vadizozo-sync-")
    try:
        path = os.path.join(d, "VOXAM.COM")
        shutil.copyfile(SAMPLE, path)
        calls = syscalls_of_a_save(path)
        said = first(calls, lambda c: "Aenderungen gespeichert" in c, "success line")
        renamed = first(calls, lambda c: "rename" in c.split("(")[0] and "VOXAM.COM" in c, "rename")
        synced = [k for k, c in enumerate(calls) if "fsync(" in c]
        if not any(k < renamed for k in synced):
            raise Failure("the new file was not flushed before the rename")
        if not any(renamed < k < said for k in synced):
            raise Failure("the directory was not flushed before the success line")

        # Two hard links: written in place, flushed before the success line.
        os.link(path, os.path.join(d, "other.com"))
        with open(path, "r+b") as f:  # the sample again, for A to give the plain model
            f.write(SAMPLE_BYTES)
        calls = syscalls_of_a_save(path)
        said = first(calls, lambda c: "Aenderungen gespeichert" in c, "success line")
        wrote = first(calls, lambda c: c.split("(")[0].endswith("pwrite64"), "write of the image")
        if not any(wrote < k < said for k, c in enumerate(calls) if "fsync(" in c):
            raise Failure("in-place write not flushed before the success line")
    finally:
        shutil.rmtree(d)


run_tests([
    test_success_is_reported_after_the_bytes_reach_the_disk,
    test_full_file_system,
    test_place_that_cannot_be_written,
    test_save_through_a_symbolic_link,
    test_two_hard_links_and_mode_640,
    test_resize_in_the_middle_of_an_edit,
])
