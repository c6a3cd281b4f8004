"""End to end: saves on the file systems and in the situations people meet:
FAT through FUSE, a single-file bind mount, long names, a file size limit,
attributes, a second instance, and a file changed behind the program's back.

Each case starts the real program, presses A, changes the world, presses S,
and compares the whole file (or what stands at its place) afterwards.

usage: files_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import (Failure, Pane, Skip, Fat, copy_of, need_root, run_or_skip,  # noqa: E402
                     run_tests)

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
SAMPLE_BYTES = open(SAMPLE, "rb").read()
SAVED = bytearray(SAMPLE_BYTES)
SAVED[324], SAVED[318] = 0, ord("q")  # A, then S: the plain model, answer mode 1
SAVED = bytes(SAVED)
CHANGED = "Die Datei wurde seit dem Start veraendert"


def workdir():
    return tempfile.mkdtemp(prefix="vadizozo-files-")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def a_then_s(path, meanwhile=lambda: None, wrapper=()):
    """Runs the program on path, presses A, calls meanwhile(), presses S."""
    argv = [*wrapper, path] if len(wrapper) > 3 else [*wrapper, PROGRAM, path]
    pane = Pane(argv[0], argv[1:])
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.keys("a")
        pane.wait_text(3, "│ A) Modemtyp : ZyXEL U1496 B/E/S  ")
        meanwhile()
        pane.keys("s")
        return pane.exit_code(), "".join(pane.lines())
    finally:
        pane.close()


def expect(code, screen, want_code, want_text):
    if code != want_code or want_text not in screen:
        raise Failure(f"exit {code}, wanted {want_code} and {want_text!r}:\n{screen}")


# ------------------------------------------------ changed behind its back

def test_a_touched_file_is_saved():
    path = copy_of(SAMPLE)
    code, screen = a_then_s(path, lambda: os.utime(path, (1, 1)))
    expect(code, screen, 0, "Aenderungen gespeichert.")
    if read(path) != SAVED:
        raise Failure("file not saved")


def test_a_file_changed_since_the_start_is_left_as_it_is():
    def grown(path):
        with open(path, "ab") as f:
            f.write(b"x" * 5200)

    def linked(path):
        other = os.path.join(os.path.dirname(path), "OTHER.COM")
        shutil.copyfile(SAMPLE, other)
        os.remove(path)
        os.symlink(other, path)

    def fifo(path):
        os.remove(path)
        os.mkfifo(path)

    def rewritten(path):  # what a second instance's save does
        with open(path, "r+b") as f:
            f.seek(186)
            f.write(b"\0")

    for change in (grown, linked, fifo, rewritten):
        path = copy_of(SAMPLE)
        d = os.path.dirname(path)
        code, screen = a_then_s(path, lambda: change(path))
        expect(code, screen, 2, CHANGED)
        if change is grown and read(path) != SAMPLE_BYTES + b"x" * 5200:
            raise Failure("the grown file was cut")
        if change is linked and (not os.path.islink(path) or read(path) != SAMPLE_BYTES):
            raise Failure("the link's target was written")
        if change is fifo and not stat_is_fifo(path):
            raise Failure("the FIFO was replaced")
        if change is rewritten and read(path)[186] != 0:
            raise Failure("the other save was undone")
        if sorted(os.listdir(d)) != sorted(["VOXAM.COM"] + (["OTHER.COM"] if change is linked else [])):
            raise Failure(f"{change.__name__}: left behind: {os.listdir(d)}")


def test_a_refused_save_shows_the_command_that_applies_the_edits():
    import re
    path = copy_of(SAMPLE)
    pane = Pane(PROGRAM, [path])
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.keys("a")  # the plain model
        pane.keys("e")  # beep off
        pane.wait_text(10, "│ E) Piepton nach \"Hallo\" : Aus")
        with open(path, "r+b") as f:  # meanwhile another program sets 900 Hz
            f.seek(194)
            f.write(b"0900")
        pane.keys("s")
        code = pane.exit_code()
        screen = "".join(pane.raw_lines())
    finally:
        pane.close()
    expect(code, screen, 2, CHANGED)
    found = re.search(r"vadizozo( --set '[^']*')+ -- '[^']*'", screen)
    if not found or found.group(0) != f"vadizozo --set 'modem=plain' --set 'beep=off' -- '{path}'":
        raise Failure("no way back shown:\n" + screen)
    r = subprocess.run(["sh", "-c", found.group(0).replace("vadizozo", PROGRAM, 1)],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
    want = bytearray(SAMPLE_BYTES)
    want[194:198] = b"0900"
    want[324], want[318], want[186] = 0, ord("q"), 0
    if r.returncode != 0 or read(path) != bytes(want):
        raise Failure(f"the command did not apply the edits: {r.returncode} {r.stderr}")


def stat_is_fifo(path):
    import stat
    return stat.S_ISFIFO(os.lstat(path).st_mode)


def test_a_deleted_file_is_made_anew_with_its_mode():
    path = copy_of(SAMPLE)
    os.chmod(path, 0o640)
    code, screen = a_then_s(path, lambda: os.remove(path))
    expect(code, screen, 0, "Aenderungen gespeichert.")
    if read(path) != SAVED or os.stat(path).st_mode & 0o7777 != 0o640:
        raise Failure("not made anew as it was")


def test_a_file_whose_stick_was_pulled_is_not_made_on_the_mount_point():
    need_root("mounting")
    mnt = workdir()
    run_or_skip("mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mnt)
    path = os.path.join(mnt, "VOXAM.COM")
    shutil.copyfile(SAMPLE, path)
    try:
        code, screen = a_then_s(path, lambda: run_or_skip("umount", "-l", mnt))
        expect(code, screen, 2, "Nichts wurde gespeichert und nichts angelegt.")
        if "So lassen sich" in screen or "bleibt, wie sie ist" in screen:
            raise Failure("a way back offered for a file that is gone:\n" + screen)
        if os.listdir(mnt):
            raise Failure("a file was made on the empty mount point")
    finally:
        subprocess.run(["umount", "-l", mnt], capture_output=True)


def test_two_instances_on_one_file():
    path = copy_of(SAMPLE)
    second = Pane(PROGRAM, [path])
    try:
        second.wait_text(24, "╘═ Wählen")
        code, screen = a_then_s(path)  # the first saves while the second runs
        expect(code, screen, 0, "Aenderungen gespeichert.")
        second.keys("e")
        second.keys("s")
        code2 = second.exit_code()
        expect(code2, "".join(second.lines()), 2, CHANGED)
        if read(path) != SAVED:
            raise Failure("the second instance undid the first one's save")
    finally:
        second.close()


# ------------------------------------------------ limits, names, attributes

def test_a_file_size_limit_is_a_failed_save():
    path = copy_of(SAMPLE)
    d = os.path.dirname(path)
    code, screen = a_then_s(path, wrapper=("sh", "-c", 'ulimit -f 1; exec "$0" "$@"'))
    expect(code, screen, 2, "Die Datei ist unveraendert.")
    if read(path) != SAMPLE_BYTES or os.listdir(d) != ["VOXAM.COM"]:
        raise Failure("file changed or a file left behind")


def test_a_249_character_name():
    d = workdir()
    name = "V" * 245 + ".COM"  # given from its own directory: the path fits 255
    path = os.path.join(d, name)
    shutil.copyfile(SAMPLE, path)
    code, screen = a_then_s(name, wrapper=("sh", "-c", 'cd "$1" && exec "$0" "$2"', os.path.abspath(PROGRAM), d))
    expect(code, screen, 0, "Aenderungen gespeichert.")
    if read(path) != SAVED or len(os.listdir(d)) != 1:
        raise Failure("not saved, or a file left behind")


def test_extended_attributes_are_kept():
    path = copy_of(SAMPLE)
    try:
        os.setxattr(path, "user.origin", b"usb-stick")
    except OSError as e:
        raise Skip(f"the file system here takes no user attributes: {e}")
    code, screen = a_then_s(path)
    expect(code, screen, 0, "Aenderungen gespeichert.")
    if read(path) != SAVED or os.getxattr(path, "user.origin") != b"usb-stick":
        raise Failure("attribute lost")


def test_a_single_file_bind_mount():
    need_root("a bind mount")
    d = workdir()
    source, path = os.path.join(d, "SOURCE.COM"), os.path.join(d, "VOXAM.COM")
    shutil.copyfile(SAMPLE, source)
    open(path, "wb").close()
    run_or_skip("mount", "--bind", source, path)
    try:
        code, screen = a_then_s(path)
        expect(code, screen, 0, "Aenderungen gespeichert.")
        if read(source) != SAVED:
            raise Failure("the file handed in was not written")
    finally:
        subprocess.run(["umount", path], capture_output=True)


# ------------------------------------------------ FAT through FUSE

def test_fat_through_fuse():
    fat = Fat()
    try:
        path = os.path.join(fat.mnt, "VOXAM.COM")
        shutil.copyfile(SAMPLE, path)
        code, screen = a_then_s(path)
        expect(code, screen, 0, "Aenderungen gespeichert.")
        if read(path) != SAVED or os.listdir(fat.mnt) != ["VOXAM.COM"]:
            raise Failure("not saved on FAT, or a file left behind")
        shutil.copyfile(SAMPLE, path)

        def plugged_in_again():
            fat.unmount()
            fat.mount()

        code, screen = a_then_s(path, plugged_in_again)
        expect(code, screen, 0, "Aenderungen gespeichert.")
        if read(path) != SAVED:
            raise Failure("not saved after the stick was mounted again")
    finally:
        fat.close()


def test_a_fifo_or_device_is_refused_at_the_start_without_waiting():
    d = workdir()
    fifo = os.path.join(d, "VOXAM.COM")
    os.mkfifo(fifo)
    for path in (fifo, "/dev/null"):
        r = subprocess.run([PROGRAM, path], capture_output=True, text=True, timeout=10,
                           stdin=subprocess.DEVNULL)
        if r.returncode != 1 or "keine regulaere Datei" not in r.stderr:
            raise Failure(f"{path}: exit {r.returncode}: {r.stderr}")


run_tests([
    test_a_touched_file_is_saved,
    test_a_file_changed_since_the_start_is_left_as_it_is,
    test_a_deleted_file_is_made_anew_with_its_mode,
    test_a_file_whose_stick_was_pulled_is_not_made_on_the_mount_point,
    test_two_instances_on_one_file,
    test_a_refused_save_shows_the_command_that_applies_the_edits,
    test_a_file_size_limit_is_a_failed_save,
    test_a_249_character_name,
    test_extended_attributes_are_kept,
    test_a_single_file_bind_mount,
    test_fat_through_fuse,
    test_a_fifo_or_device_is_refused_at_the_start_without_waiting,
])
