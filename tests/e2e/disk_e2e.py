"""End to end: VOXAM.COM inside a FAT disk image (--disk IMAGE), with real
mtools, on a floppy image and a partitioned hard-disk image made here by
mkfs.fat and sfdisk. What a run leaves inside an image is read by mtype
and must be byte for byte what the same run leaves in a plain file.

usage: disk_e2e.py PROGRAM SAMPLE_IMAGE
"""
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, Skip, copy_of, run_tests, title_row  # noqa: E402

PROGRAM, SAMPLE = os.path.abspath(sys.argv[1]), sys.argv[2]
README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
INNER = "::/VOXAM/VOXAM.COM"
PARTITION_AT = 10240  # the FAT partition's first sector on the hard disk


def need_tools():
    for tool, package in (("mtype", "mtools"), ("mcopy", "mtools"), ("mmd", "mtools"),
                          ("mkfs.fat", "dosfstools"), ("sfdisk", "fdisk")):
        if not shutil.which(tool):
            raise Skip(f"{tool} is not installed (package {package})")


def sh(*argv, stdin=None):
    r = subprocess.run(argv, input=stdin, capture_output=True)
    if r.returncode != 0:
        raise Failure(f"{' '.join(argv)}: {r.stderr.decode(errors='replace')}")
    return r.stdout


def floppy(content):
    """A 1.44 MB floppy image with content at /VOXAM/VOXAM.COM; its name
    for mtools' -i and the arguments that name it for the program."""
    need_tools()
    path = os.path.join(tempfile.mkdtemp(prefix="vadizozo-disk-"), "floppy.img")
    sh("mkfs.fat", "-C", path, "1440")
    put_in(path, content, mkdir=True)
    return path, ["--disk", path]


def hard_disk(content, partition_args=()):
    """A 16 MiB disk with an MBR: a Linux partition 1, the FAT16 one 2."""
    need_tools()
    path = os.path.join(tempfile.mkdtemp(prefix="vadizozo-disk-"), "c.img")
    with open(path, "wb") as f:
        f.truncate(16 << 20)
    sh("sfdisk", "-q", path, stdin=b"label: dos\nstart=2048, size=8192, type=83\n"
       b"start=10240, size=22528, type=6\n")
    sh("mkfs.fat", "--offset", str(PARTITION_AT), path, str(22528 // 2))
    put_in(f"{path}@@{PARTITION_AT * 512}", content, mkdir=True)
    return f"{path}@@{PARTITION_AT * 512}", ["--disk", path, *partition_args]


def put_in(img, content, mkdir=False):
    if mkdir:
        sh("mmd", "-i", img, "::/VOXAM")
    sh("mcopy", "-o", "-i", img, "-", INNER, stdin=content)


def inside(img):
    return sh("mtype", "-i", img, INNER)


def run(args, stdin=None, env=None):
    return subprocess.run([PROGRAM, *args], input=stdin, capture_output=True, env=env)


SAMPLE_BYTES = open(SAMPLE, "rb").read()


def plain_result(args, stdin=None):
    """The bytes `vadizozo ARGS FILE` leaves in a plain copy of the sample."""
    path = copy_of(SAMPLE)
    r = run([*args, path], stdin=stdin)
    if r.returncode != 0:
        raise Failure(f"plain file: {r.stderr!r}")
    return open(path, "rb").read()


def images():
    """Each kind of image with the sample inside, and how it is named."""
    yield "floppy", *floppy(SAMPLE_BYTES)
    yield "hard disk", *hard_disk(SAMPLE_BYTES)
    yield "hard disk, --partition 2", *hard_disk(SAMPLE_BYTES, ["--partition", "2"])


EDIT = ["--set", "modem=plain", "--set", "freq1=440", "--set", "greeting_file=GRUSS.VOC"]


def test_set_and_load_leave_the_bytes_a_plain_file_gets():
    want = plain_result(EDIT)
    edited = copy_of(SAMPLE)
    open(edited, "wb").write(want)
    dump = run(["--print", edited]).stdout  # a dump of the edit, loaded into the sample
    want_loaded = plain_result(["--load", "-"], stdin=dump)
    if want == SAMPLE_BYTES or want_loaded == SAMPLE_BYTES:
        raise Failure("the edits change nothing: nothing would be shown")
    for what, img, disk in images():
        for inner in (INNER, "VOXAM/VOXAM.COM"):
            put_in(img, SAMPLE_BYTES)
            r = run([*disk, *EDIT, inner])
            if r.returncode != 0 or r.stderr or inside(img) != want:
                raise Failure(f"{what}, --set {inner}: exit {r.returncode}, {r.stderr!r}")
        put_in(img, SAMPLE_BYTES)
        r = run([*disk, "--load", "-", INNER], stdin=dump)
        if r.returncode != 0 or inside(img) != want_loaded:
            raise Failure(f"{what}, --load: exit {r.returncode}, {r.stderr!r}")


def test_nothing_to_change_and_q_leave_the_whole_image_as_it_was():
    """--set of the values the file has, --print, and the form left with
    Q: not one byte of the image file changes (no write, no new date)."""
    for what, img, disk in images():
        image = disk[1]
        before = open(image, "rb").read()
        stamp = os.stat(image).st_mtime_ns
        r = run([*disk, "--set", "modem=plus", "--set", "freq1=800", INNER])
        p = run([*disk, "--print", INNER])
        pane = Pane(PROGRAM, [*disk, INNER])
        try:
            pane.wait_text(24, "╘═ Wählen")
            pane.keys("e")
            pane.wait_text(10, "│ E) Piepton nach \"Hallo\" : Aus")
            pane.keys("q")
            code = pane.exit_code()
        finally:
            pane.close()
        if b"freq1=800\nfreq2" not in p.stdout or b"modem=plus\n" not in p.stdout:
            raise Failure(f"{what}: the sample is not as this test takes it: {p.stdout!r}")
        if (r.returncode, p.returncode, code) != (0, 0, 0) or open(image, "rb").read() != before \
                or os.stat(image).st_mtime_ns != stamp:
            raise Failure(f"{what}: exit {r.returncode}/{p.returncode}/{code}, {r.stderr!r}")


def test_print_inside_and_from_a_pipe_is_the_plain_files_print():
    edited = plain_result(EDIT)
    want = run(["--print", copy_of(SAMPLE)]).stdout
    for what, img, disk in images():
        put_in(img, edited)
        plain = copy_of(SAMPLE)
        open(plain, "wb").write(edited)
        printed = run(["--print", plain]).stdout
        if printed == want:
            raise Failure("the edit does not show in --print")
        r = run([*disk, "--print", INNER])
        if r.returncode != 0 or r.stdout != printed:
            raise Failure(f"{what}: exit {r.returncode}, {r.stdout!r} {r.stderr!r}")
        piped = run(["--print", "-"], stdin=inside(img))
        if piped.returncode != 0 or piped.stdout != printed:
            raise Failure(f"{what}, --print -: exit {piped.returncode}, {piped.stderr!r}")


def test_print_from_a_pipe_is_print_of_the_file_at_every_length():
    """The sample cut or padded to each of the first ten lengths, to every
    61st, and to each of the last ten up to 2049 (past the bound), and the
    same in a pipe: the same exit code and the same lines."""
    padded = SAMPLE_BYTES + bytes(range(256)) * 9
    path = copy_of(SAMPLE)
    refused = 0
    for n in sorted(set(range(0, 10)) | set(range(0, 2050, 61)) | set(range(2040, 2050))):
        with open(path, "wb") as f:
            f.write(padded[:n])
        want = run(["--print", path])
        got = run(["--print", "-"], stdin=padded[:n])
        if (got.returncode, got.stdout) != (want.returncode, want.stdout):
            raise Failure(f"{n} bytes: exit {got.returncode} for {want.returncode},"
                          f" {got.stdout!r} for {want.stdout!r}, {got.stderr!r}")
        refused += want.returncode != 0
    if refused != 1:
        raise Failure(f"{refused} lengths refused; only 2049 is past the bound")


def test_minus_is_a_file_name_except_for_print():
    """--set and the form take "-" as a file's name: none there, exit 1."""
    d = tempfile.mkdtemp(prefix="vadizozo-disk-")
    r = subprocess.run([PROGRAM, "--set", "freq1=440", "-"], input=SAMPLE_BYTES,
                       capture_output=True, cwd=d)
    if r.returncode != 1 or b"-: " not in r.stderr:
        raise Failure(f"--set -: exit {r.returncode}, {r.stderr!r}")
    shutil.copyfile(SAMPLE, os.path.join(d, "-"))
    r = subprocess.run([PROGRAM, "--set", "freq1=440", "--", "-"], capture_output=True, cwd=d)
    if r.returncode != 0 or open(os.path.join(d, "-"), "rb").read() != plain_result(["--set", "freq1=440"]):
        raise Failure(f"--set -- -: exit {r.returncode}, {r.stderr!r}")


def form_edit(disk, inner, meanwhile=lambda: None, env=None):
    """The form on the file inside: E (beep off), then S."""
    pane = Pane(PROGRAM, [*disk, inner], extra_env=env)
    try:
        pane.wait_text(24, "╘═ Wählen")
        title = pane.lines()[0]
        pane.keys("e")
        pane.wait_text(10, "│ E) Piepton nach \"Hallo\" : Aus")
        meanwhile()
        pane.keys("s")
        return pane.exit_code(), "".join(pane.raw_lines()), title
    finally:
        pane.close()


def test_the_form_saves_inside_as_in_a_plain_file():
    plain = copy_of(SAMPLE)
    code, _, _ = form_edit([], plain)
    want = open(plain, "rb").read()
    if code != 0 or want == SAMPLE_BYTES:
        raise Failure(f"plain file: exit {code}")
    for what, img, disk in images():
        put_in(img, SAMPLE_BYTES)
        code, screen, title = form_edit(disk, INNER)
        image = os.path.abspath(disk[1])
        if code != 0 or "Aenderungen gespeichert." not in screen or inside(img) != want:
            raise Failure(f"{what}: exit {code}:\n{screen}")
        closing = f"VoxAm Konfiguration [ {image}::/VOXAM/VOXAM.COM ] abgeschlossen"
        if closing not in screen or title != title_row(f"{image}::/VOXAM/VOXAM.COM"):
            raise Failure(f"{what}: title {title!r}, closing line:\n{screen}")


def test_a_file_changed_inside_after_the_start_is_left_as_it_is():
    other = bytearray(SAMPLE_BYTES)
    other[194:198] = b"0900"
    for what, img, disk in images():
        put_in(img, SAMPLE_BYTES)
        code, screen, _ = form_edit(disk, INNER, lambda: put_in(img, bytes(other)))
        if code != 2 or "seit dem Start veraendert" not in screen or inside(img) != other:
            raise Failure(f"{what}: exit {code}:\n{screen}")
        image = os.path.abspath(disk[1])
        if f"{image}::/VOXAM/VOXAM.COM: Die Datei wurde" not in screen:
            raise Failure(f"{what}: the message does not name the image:\n{screen}")
        back = (f"vadizozo --disk '{image}'" + (" --partition '2'" if len(disk) > 2 else "")
                + f" --set 'beep=off' -- '{INNER}'")
        if back not in screen:
            raise Failure(f"{what}: no way back with the image:\n{screen}")
        r = subprocess.run(["sh", "-c", back.replace("vadizozo", PROGRAM, 1)], capture_output=True)
        edited = copy_of(SAMPLE)
        open(edited, "wb").write(bytes(other))
        r2 = run(["--set", "beep=off", edited])
        if r.returncode != 0 or r2.returncode != 0 or inside(img) != open(edited, "rb").read():
            raise Failure(f"{what}: the way back did not apply the edit: {r.stderr!r}")


def test_an_image_replaced_after_the_start_is_a_change():
    """Another file put at the image's name (a copy, the same bytes): not
    the image that was read, so nothing is written to either."""
    img, disk = floppy(SAMPLE_BYTES)
    copy = disk[1] + ".copy"

    def replace():
        shutil.copyfile(disk[1], copy)
        os.replace(copy, disk[1])
    code, screen, _ = form_edit(disk, INNER, replace)
    if code != 2 or "seit dem Start veraendert" not in screen or inside(img) != SAMPLE_BYTES:
        raise Failure(f"exit {code}:\n{screen}")


MTOOLS = ("mtype", "mcopy", "mdir", "mattrib")


def faked_mtools(tool, script):
    """A PATH whose mtools are the real ones but `tool`, which is `script`."""
    d = tempfile.mkdtemp(prefix="vadizozo-path-")
    for other in MTOOLS:
        if other != tool:
            os.symlink(shutil.which(other), os.path.join(d, other))
    with open(os.path.join(d, tool), "w") as f:
        f.write("#!/bin/sh\n" + script + "\n")
    os.chmod(os.path.join(d, tool), 0o755)
    return dict(os.environ, PATH=d)


def faked_mcopy(script):
    return faked_mtools("mcopy", script)


def test_a_failed_write_is_said_by_what_the_file_holds_after_it():
    """A write that fails or does not arrive: the file read back tells.
    Its old bytes: unchanged; the new ones: written but not confirmed;
    anything else: unknown. Exit 2 in each case, mtools' words shown."""
    real = shutil.which("mcopy")
    rows = (("cat > /dev/null; exit 0", b"Die Datei ist unveraendert.", None),
            ("cat > /dev/null; echo 'Disk full' >&2; exit 1", b"Die Datei ist unveraendert.",
             b"  mtools: Disk full"),
            (f'{real} "$@"; echo late >&2; exit 1', b"Speichern nicht bestaetigt",
             b"  mtools: late"),
            (f'head -c 100 | {real} "$@"; exit 0', b"Der Zustand der Datei ist unbekannt", None),
            (f'head -c 100 | {real} "$@"; exit 1', b"Der Zustand der Datei ist unbekannt", None))
    for script, said, words in rows:
        img, disk = floppy(SAMPLE_BYTES)
        r = run([*disk, *EDIT, INNER], env=faked_mcopy(script))
        others = {b"Die Datei ist unveraendert.", b"Speichern nicht bestaetigt",
                  b"Der Zustand der Datei ist unbekannt"} - {said}
        if (r.returncode != 2 or said not in r.stderr or any(o in r.stderr for o in others)
                or (words and words not in r.stderr.split(b"\n"))):
            raise Failure(f"{script}: exit {r.returncode}, {r.stderr!r}")


def test_a_signal_during_the_save_acts_once_it_is_done_and_said():
    """SIGTERM while mcopy writes (slowly): the write goes on to its end,
    the outcome is said, then the program ends by the signal."""
    import signal
    import time
    real = shutil.which("mcopy")
    for ending, said in (("exec " + real + ' "$@"', None),
                         ("cat > /dev/null; echo 'Disk full' >&2; exit 1",
                          b"Die Datei ist unveraendert.")):
        img, disk = floppy(SAMPLE_BYTES)
        env = faked_mcopy(f"touch {img.split('@@')[0]}.writing; sleep 1; {ending}")
        p = subprocess.Popen([PROGRAM, *disk, *EDIT, INNER], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        while not os.path.exists(img + ".writing") and p.poll() is None:
            time.sleep(0.01)
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate()
        if p.returncode != -signal.SIGTERM or (said and said not in err) or \
                (not said and (err or inside(img) != plain_result(EDIT))):
            raise Failure(f"{ending}: exit {p.returncode}, {err!r}")


def test_mtools_never_has_the_terminal():
    """The form's save runs mcopy without a terminal: one that would open
    /dev/tty (to ask a question) cannot, and says so."""
    img, disk = floppy(SAMPLE_BYTES)
    env = faked_mcopy("cat > /dev/null; if (: < /dev/tty) 2> /dev/null; then echo tty >&2;"
                      " else echo 'no terminal' >&2; fi; exit 1")
    code, screen, _ = form_edit(disk, INNER, env={"PATH": env["PATH"]})
    if code != 2 or "mtools: no terminal" not in screen or inside(img) != SAMPLE_BYTES:
        raise Failure(f"exit {code}:\n{screen}")


def ofd_lock(fd, kind, start, length):
    """An open-file-description lock, as QEMU takes on its images: shared
    ones on a few bytes from 100 on, for what it uses the image for."""
    fcntl.fcntl(fd, getattr(fcntl, "F_OFD_SETLK", 37),
                struct.pack("hhqqi", kind, 0, start, length, 0))


def test_an_image_another_program_locks_is_refused():
    locks = ((fcntl.F_WRLCK, 0, 0), (fcntl.F_RDLCK, 100, 1), (fcntl.F_RDLCK, 201, 1))
    for what, img, disk in images():
        for kind, start, length in locks:
            put_in(img, SAMPLE_BYTES)
            with open(disk[1], "r+b") as held:
                ofd_lock(held.fileno(), kind, start, length)
                r = run([*disk, "--wait", "0", *EDIT, INNER])
            if r.returncode != 2 or b"gesperrt" not in r.stderr or inside(img) != SAMPLE_BYTES:
                raise Failure(f"{what}, lock {kind} at {start}: exit {r.returncode}, {r.stderr!r}")


def test_a_save_waits_for_another_programs_lock_to_end():
    """A lock held for half a second: --wait 5 outlasts it, and the save
    is done once it ends."""
    img, disk = floppy(SAMPLE_BYTES)
    holder = subprocess.Popen(
        [sys.executable, "-c", "import fcntl, struct, sys, time\n"
         "f = open(sys.argv[1], 'r+b')\n"
         f"fcntl.fcntl(f, {getattr(fcntl, 'F_OFD_SETLK', 37)}, struct.pack('hhqqi', fcntl.F_RDLCK, 0, 100, 1, 0))\n"
         "print('held', flush=True)\ntime.sleep(0.5)\n", disk[1]], stdout=subprocess.PIPE)
    holder.stdout.readline()
    r = run([*disk, "--wait", "5", *EDIT, INNER])
    holder.wait()
    if r.returncode != 0 or inside(img) != plain_result(EDIT):
        raise Failure(f"exit {r.returncode}, {r.stderr!r}")


def test_an_image_another_vadizozo_saves_in_is_busy():
    img, disk = floppy(SAMPLE_BYTES)
    with open(disk[1], "rb") as held:
        fcntl.flock(held.fileno(), fcntl.LOCK_EX)
        r = run([*disk, "--wait", "0.2", *EDIT, INNER])
    if r.returncode != 2 or b"gesperrt" not in r.stderr or inside(img) != SAMPLE_BYTES:
        raise Failure(f"exit {r.returncode}, {r.stderr!r}")


def test_sets_on_one_image_at_once_are_all_kept():
    """Six --set on one image at the same time, each of another setting,
    five rounds: each run reads, sets and saves under the image's lock, so
    every one ends well and every value is there at the end."""
    sets = ["modem=plain", "beep=off", "freq1=440", "freq2=1500", "answer_mode=voice-data",
            "function_key=F5"]
    img, disk = floppy(SAMPLE_BYTES)
    for round in range(5):
        put_in(img, SAMPLE_BYTES)
        runs = [subprocess.Popen([PROGRAM, *disk, "--wait", "30", "--set", s, INNER],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE) for s in sets]
        codes = [(p.wait(), p.stderr.read()) for p in runs]
        printed = run([*disk, "--print", INNER]).stdout.decode()
        missing = [s for s in sets if f"\n{s}\n" not in f"\n{printed}"]
        if any(code for code, _ in codes) or missing:
            raise Failure(f"round {round}: {codes}, missing {missing}")


def test_without_mtools_the_package_is_named():
    img, disk = floppy(SAMPLE_BYTES)
    empty = tempfile.mkdtemp(prefix="vadizozo-path-")
    for args in (["--print"], EDIT):
        r = run([*disk, *args, INNER], env=dict(os.environ, PATH=empty))
        if r.returncode != 1 or b"Debian-Paket mtools" not in r.stderr:
            raise Failure(f"{args}: exit {r.returncode}, {r.stderr!r}")
    if inside(img) != SAMPLE_BYTES:
        raise Failure("the image changed")


def test_a_device_or_a_link_to_one_is_refused_with_the_hint_to_mount_it():
    need_tools()
    d = tempfile.mkdtemp(prefix="vadizozo-disk-")
    link = os.path.join(d, "card.img")
    os.symlink("/dev/null", link)
    for name in (link, "/dev/zero"):
        for args in (["--print"], EDIT, []):
            r = run(["--disk", name, *args, INNER], stdin=b"")
            if r.returncode != 1 or b"einhaengen (mount)" not in r.stderr:
                raise Failure(f"{name} {args}: exit {r.returncode}, {r.stderr!r}")


def test_the_partition_table_is_read_as_linux_numbers_it():
    img, disk = hard_disk(SAMPLE_BYTES)
    for n, code, said in (("1", 1, b"Typ 0x83, kein FAT"), ("3", 1, b"keine Partition 3"),
                          ("5", 1, b"keine Partition 5")):
        r = run([*disk, "--partition", n, "--print", INNER])
        if r.returncode != code or said not in r.stderr:
            raise Failure(f"--partition {n}: exit {r.returncode}, {r.stderr!r}")
    fl, fdisk = floppy(SAMPLE_BYTES)
    r = run([*fdisk, "--partition", "1", "--print", INNER])
    if r.returncode != 1 or b"keine Partitionstabelle" not in r.stderr:
        raise Failure(f"floppy, --partition 1: exit {r.returncode}, {r.stderr!r}")


def test_mtools_words_follow_ours_escaped():
    """A name not in the image, with an escape sequence in it that mtools
    repeats: our line first, then mtools' own, with the Esc shown as \\033."""
    img, disk = floppy(SAMPLE_BYTES)
    r = run([*disk, "--print", "::/NO\x1bcNE.COM"])
    lines = r.stderr.split(b"\n")
    if (r.returncode != 1 or len(lines) < 2 or b"mtype endete mit" not in lines[0]
            or not lines[1].startswith(b"  mtools: ") or b"\\033cNE" not in lines[1]
            or b"\x1b" in r.stderr):
        raise Failure(f"exit {r.returncode}, {r.stderr!r}")


def test_logical_partitions_have_the_numbers_sfdisk_gives_them():
    """An extended partition with a Linux and a FAT logical partition: the
    numbers sfdisk lists are the numbers --partition takes."""
    need_tools()
    path = os.path.join(tempfile.mkdtemp(prefix="vadizozo-disk-"), "logical.img")
    with open(path, "wb") as f:
        f.truncate(32 << 20)
    sh("sfdisk", "-q", path, stdin=b"label: dos\nstart=2048, size=4096, type=83\n"
       b"start=8192, size=57344, type=5\nstart=10240, size=4096, type=83\n"
       b"start=16384, size=22528, type=6\n")
    sh("mkfs.fat", "--offset", "16384", path, str(22528 // 2))
    put_in(f"{path}@@{16384 * 512}", SAMPLE_BYTES, mkdir=True)
    listed = {}
    for line in sh("sfdisk", "-d", path).decode().splitlines():
        if line.startswith(path):
            number = int(line.split()[0][len(path):])
            listed[number] = line.split("type=")[1].strip()
    if sorted(listed) != [1, 2, 5, 6]:
        raise Failure(f"sfdisk lists {listed}")
    want = run(["--print", SAMPLE]).stdout
    for number, kind in listed.items():
        r = run(["--disk", path, "--partition", str(number), "--print", INNER])
        fat = kind == "6"
        if fat and (r.returncode != 0 or r.stdout != want):
            raise Failure(f"partition {number}: exit {r.returncode}, {r.stderr!r}")
        if not fat and (r.returncode != 1 or b"kein FAT" not in r.stderr):
            raise Failure(f"partition {number} ({kind}): exit {r.returncode}, {r.stderr!r}")
    r = run(["--disk", path, "--print", INNER])
    if r.returncode != 0 or r.stdout != want:
        raise Failure(f"the first FAT partition: exit {r.returncode}, {r.stderr!r}")


# FAT in sfdisk's name, but no file system mtools reads as it is: exFAT
# (with NTFS and HPFS), and the secured and backup kinds.
NOT_READ = {0x07, 0xBC, 0xC1, 0xC4, 0xC6}


def one_partition_disk():
    """A disk whose partition 1 holds a FAT file system with the sample."""
    path = os.path.join(tempfile.mkdtemp(prefix="vadizozo-disk-"), "one.img")
    with open(path, "wb") as f:
        f.truncate(4 << 20)
    sh("sfdisk", "-q", path, stdin=b"label: dos\nstart=2048, size=6144, type=6\n")
    sh("mkfs.fat", "--offset", "2048", path, str(6144 // 2))
    put_in(f"{path}@@{2048 * 512}", SAMPLE_BYTES, mkdir=True)
    return path


def set_type(path, kind):
    """Partition 1's type byte in the MBR (sfdisk takes a third of a second
    for each change; the byte is all it changes)."""
    with open(path, "r+b") as f:
        f.seek(446 + 4)
        f.write(bytes([kind]))


def test_every_fat_type_sfdisk_names_is_read_and_no_other():
    """Each DOS partition type whose name in `sfdisk -T` says FAT (the
    hidden and EFI ones too) is found as the first FAT partition; NTFS,
    Linux and the rest are not, whatever the partition holds."""
    need_tools()
    types = {}
    for line in sh("sfdisk", "--label", "dos", "-T").decode().splitlines()[1:]:
        code, _, name = line.strip().partition(" ")
        if code:
            types[int(code, 16)] = name.strip()
    fat = {t for t, name in types.items() if "FAT" in name} - NOT_READ
    if not {0x01, 0x06, 0x0C, 0x1B, 0xEF} <= fat:
        raise Failure(f"sfdisk -T names these FAT: {sorted(fat)}")
    want = run(["--print", SAMPLE]).stdout
    path = one_partition_disk()
    for kind in sorted(fat | NOT_READ | {0x83, 0x82, 0x8E, 0xDA}):
        set_type(path, kind)
        r = run(["--disk", path, "--print", INNER])
        if kind in fat and (r.returncode != 0 or r.stdout != want):
            raise Failure(f"type {kind:02x} ({types.get(kind)}): exit {r.returncode}, {r.stderr!r}")
        if kind not in fat and (r.returncode != 1 or b"keine FAT-Partition" not in r.stderr):
            raise Failure(f"type {kind:02x} ({types.get(kind)}): exit {r.returncode}, {r.stderr!r}")


def test_the_mtools_of_the_user_change_nothing():
    """A ~/.mtoolsrc that mtools refuses (a drive without its letter), named
    by MTOOLSRC too, and an MTOOLS_ variable: the run is the same as
    without them."""
    img, disk = floppy(SAMPLE_BYTES)
    home = tempfile.mkdtemp(prefix="vadizozo-home-")
    with open(os.path.join(home, ".mtoolsrc"), "w") as f:
        f.write('drive :\n  file="/nonexistent"\nMTOOLS_LOWER_CASE=1\n')
    env = dict(os.environ, HOME=home, MTOOLS_SKIP_CHECK="1", MTOOLSRC=os.path.join(home, ".mtoolsrc"))
    r = run([*disk, *EDIT, INNER], env=env)
    if r.returncode != 0 or inside(img) != plain_result(EDIT):
        raise Failure(f"exit {r.returncode}, {r.stderr!r}")


def entries(img, directory):
    """Each entry of `directory` as mdir lists it: its short name (in the
    case DOS keeps) and its long name, size, date and time left out."""
    listing = subprocess.run(["mdir", "-a", "-i", img, directory], capture_output=True,
                             env=dict(os.environ, LC_ALL="C")).stdout.decode()
    lines = listing.split("\n\n", 1)[1].split("\n")
    return [(line[:12], line[40:].strip()) for line in lines
            if line[:1] not in ("", " ") and not line.startswith(".")]


def test_a_save_keeps_the_entrys_names_however_the_file_is_named():
    """Files with a long name, with one that ends in another's long name,
    with a short name only, and with the lower-case flags, each named by
    its short name or in another case: after a save every entry keeps its
    short and long name, and the new bytes are in the file."""
    want = plain_result(EDIT)
    made = ("VoxAm.com", "Voxam Konfig.com", "A b  two.com", "two.com", "lower.com",
            "PLAIN.COM")
    named = ("::/VOXDIR/VOXAM.COM", "::/voxdir/voxam.com", "::/VoxDir/VOXAMK~1.COM",
             "::/VOXDIR/A B  TWO.COM", "::/VOXDIR/ABTWO~1.COM", "::/VOXDIR/TWO.COM",
             "::/VOXDIR/LOWER.COM", "::/voxdir/plain.com")
    for inner in named:
        img, disk = floppy(SAMPLE_BYTES)
        sh("mmd", "-i", img, "::/VoxDir")
        for name in made:
            sh("mcopy", "-i", img, "-", f"::/VoxDir/{name}", stdin=SAMPLE_BYTES)
        before = entries(img, "::/VoxDir")
        if ("VOXAMK~1 COM", "Voxam Konfig.com") not in before or ("lower    com", "") not in before:
            raise Failure(f"mtools made other names: {before}")
        r = run([*disk, *EDIT, inner])
        if r.returncode != 0 or r.stderr or sh("mtype", "-i", img, inner) != want:
            raise Failure(f"{inner}: exit {r.returncode}, {r.stderr!r}")
        if entries(img, "::/VoxDir") != before:
            raise Failure(f"{inner}: the entries were {before}, are {entries(img, '::/VoxDir')}")


def whole(img):
    return open(img.split("@@")[0], "rb").read()


def refused_everywhere(disk, inner, said):
    """--print, --set and the form on `inner`: each exit 1 with `said`,
    before anything is written (the form never shows)."""
    for args in (["--print"], EDIT):
        r = run([*disk, *args, inner])
        if r.returncode != 1 or said not in r.stderr or (args == EDIT and r.stdout):
            raise Failure(f"{inner!r} {args}: exit {r.returncode}, {r.stderr!r}")
    pane = Pane(PROGRAM, [*disk, inner])
    try:
        code = pane.exit_code()
    finally:
        pane.close()
    if code != 1:
        raise Failure(f"{inner!r}, the form: exit {code}")


def test_a_path_inside_that_is_not_one_file_is_refused_before_anything():
    """A directory, the root, and an mtools pattern (which may match several
    files, and which mcopy would take as the name of a new one) are refused
    with exit 1 and not a byte of the image changed; the same file named
    with other slashes, dots or case is taken. A directory whose only file
    has the directory's own name is a directory still."""
    img, disk = floppy(SAMPLE_BYTES)
    sh("mmd", "-i", img, "::/ONE")
    sh("mcopy", "-i", img, "-", "::/ONE/ONE", stdin=SAMPLE_BYTES)
    before = whole(img)
    for inner in ("::/VOXAM", "::/VOXAM/", "VOXAM", "::/", "::", "::/ONE", "::/VOXAM/.."):
        refused_everywhere(disk, inner, b"keine einzelne Datei im Abbild")
    for inner in ("::/VOXAM/VOXAM.[C]OM", "::/VOXAM/VOXAM.CO?", "::/VOXAM/*", "::/*/VOXAM.COM",
                  "::/VOXAM/VOXAM.COM]", "[", "*", "?"):
        refused_everywhere(disk, inner, b"ein Muster fuer mtools")
    if whole(img) != before:
        raise Failure("the image changed")
    want = plain_result(EDIT)
    for inner in ("::/VOXAM/VOXAM.COM", "VOXAM/VOXAM.COM", "/VOXAM/VOXAM.COM", "::VOXAM/VOXAM.COM",
                  "::/VOXAM//./VOXAM.COM", "::/voxam/voxam.com", "::/ONE/ONE"):
        put_in(img, SAMPLE_BYTES)
        sh("mcopy", "-o", "-i", img, "-", "::/ONE/ONE", stdin=SAMPLE_BYTES)
        r = run([*disk, *EDIT, inner])
        where = INNER if "ONE" not in inner else "::/ONE/ONE"
        if r.returncode != 0 or sh("mtype", "-i", img, where) != want:
            raise Failure(f"{inner!r}: exit {r.returncode}, {r.stderr!r}")


def attributes(img, inner=INNER):
    """The entry's DOS flags as mattrib lists them, archive left out (mcopy
    sets it, as DOS does on a write)."""
    said = sh("mattrib", "-i", img, inner).decode()
    return set(said.split("::")[0]) - {" ", "A"}


def test_dos_flags_are_kept_and_a_read_only_file_is_refused():
    """Every combination of read-only, hidden and system on the entry: a
    save keeps hidden and system; a read-only file is refused (exit 2,
    saying why), the file and its flags as they were. The message names
    the file as IMAGE::PATH however the path inside was written."""
    want = plain_result(EDIT)
    for flags in ("", "h", "s", "hs", "r", "rh", "rs", "rhs"):
        for inner in (INNER, "/VOXAM/VOXAM.COM", "VOXAM/VOXAM.COM", "::VOXAM/VOXAM.COM"):
            img, disk = floppy(SAMPLE_BYTES)
            if flags:
                sh("mattrib", "-i", img, *[f"+{f}" for f in flags], INNER)
            before = attributes(img)
            if before != set(flags.upper()):
                raise Failure(f"mattrib lists {before} for {flags!r}")
            r = run([*disk, *EDIT, inner])
            place = f"{os.path.abspath(disk[1])}::{inner[2:] if inner.startswith('::') else inner}"
            if "r" in flags:
                ok = (r.returncode == 2 and b"schreibgeschuetzt (DOS-Attribut R)" in r.stderr
                      and f"{place}: Speichern fehlgeschlagen".encode() in r.stderr
                      and inside(img) == SAMPLE_BYTES)
            else:
                ok = r.returncode == 0 and not r.stderr and inside(img) == want
            if not ok or attributes(img) != before:
                raise Failure(f"flags {flags!r}, {inner}: exit {r.returncode}, now "
                              f"{attributes(img)}, {r.stderr!r}")


def test_a_fat_larger_than_its_partition_is_refused():
    """The FAT file system made for 22528 sectors, its partition in the
    table cut to fewer, with a Linux partition right after it: refused with
    exit 1, the image untouched. The same table with the partition as large
    as the file system (and one sector larger) is read and saved."""
    need_tools()
    want = plain_result(EDIT)
    fat = 22528
    for size, fits in ((50, False), (fat - 1, False), (fat, True), (fat + 1, True)):
        path = os.path.join(tempfile.mkdtemp(prefix="vadizozo-disk-"), "c.img")
        with open(path, "wb") as f:
            f.truncate(48 << 20)
        sh("mkfs.fat", "--offset", str(PARTITION_AT), path, str(fat // 2))
        put_in(f"{path}@@{PARTITION_AT * 512}", SAMPLE_BYTES, mkdir=True)
        sh("sfdisk", "-q", "--no-tell-kernel", "--wipe", "never", path, stdin=(
            "label: dos\nstart=2048, size=8192, type=83\n"
            f"start={PARTITION_AT}, size={size}, type=6\n"
            f"start={PARTITION_AT + size}, size=22000, type=83\n").encode())
        before = open(path, "rb").read()
        for args in (["--partition", "2", *EDIT], EDIT, ["--print"]):
            r = run(["--disk", path, *args, INNER])
            if fits and r.returncode != 0:
                raise Failure(f"{size} sectors {args}: exit {r.returncode}, {r.stderr!r}")
            if not fits and (r.returncode != 1 or b"groesser als die Partition" not in r.stderr
                             or open(path, "rb").read() != before):
                raise Failure(f"{size} sectors {args}: exit {r.returncode}, {r.stderr!r}")
        if fits and inside(f"{path}@@{PARTITION_AT * 512}") != want:
            raise Failure(f"{size} sectors: the save did not arrive")


def test_a_large_file_inside_is_never_read_whole():
    """mtype giving 200 MB: the program stops reading one byte past the
    bound and ends mtype there (the script's last line is never reached),
    refusing the file; and a real file of 1.4 MB on a floppy is refused as
    longer than the bound."""
    img, disk = floppy(SAMPLE_BYTES)
    marker = os.path.join(tempfile.mkdtemp(prefix="vadizozo-mark-"), "finished")
    env = faked_mtools("mtype", f"head -c 200000000 /dev/zero; touch {marker}")
    p = subprocess.Popen([PROGRAM, *disk, "--print", INNER], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    err = p.stderr.read()
    code = p.wait()
    time.sleep(0.3)  # time enough for a script that was not ended to reach its end
    if code != 1 or b"mehr als 2048 Bytes" not in err or os.path.exists(marker):
        raise Failure(f"exit {code}, {err!r}, mtype finished: {os.path.exists(marker)}")
    sh("mcopy", "-o", "-i", img, "-", INNER, stdin=bytes(1400 * 1024))
    r = run([*disk, "--print", INNER])
    if r.returncode != 1 or b"mehr als 2048 Bytes" not in r.stderr:
        raise Failure(f"1.4 MB: exit {r.returncode}, {r.stderr!r}")


def test_an_image_shorter_than_a_sector_says_so():
    """Every length from 0 to 512 bytes: up to 511 the image is said to be
    shorter than a sector; 512 zeros are read, and are no file system."""
    d = tempfile.mkdtemp(prefix="vadizozo-disk-")
    path = os.path.join(d, "short.img")
    for n in range(513):
        with open(path, "wb") as f:
            f.write(bytes(n))
        r = run(["--disk", path, "--print", INNER])
        short = b"kuerzer als ein Sektor" in r.stderr
        if r.returncode != 1 or short != (n < 512):
            raise Failure(f"{n} bytes: exit {r.returncode}, {r.stderr!r}")


def test_disk_is_named_once_and_never_empty():
    img, disk = floppy(SAMPLE_BYTES)
    for args, said in ((["--disk", img, "--disk", img], b"--disk nur einmal"),
                       (["-i", img, "--disk=" + img], b"--disk nur einmal"),
                       (["--disk="], b"--disk braucht ABBILD"),
                       (["-i", ""], b"--disk braucht ABBILD")):
        r = run([*args, "--print", INNER])
        if r.returncode != 1 or said not in r.stderr or b"No such file" in r.stderr:
            raise Failure(f"{args}: exit {r.returncode}, {r.stderr!r}")


def readme_block():
    heading = "## VOXAM.COM inside a disk image"
    text = open(README, encoding="utf-8").read()
    if heading not in text:
        raise Failure(f"README.md has no {heading!r}")
    block = text.split(heading, 1)[1].split("```", 2)
    return [line[2:] for line in block[1].split("\n") if line.startswith("$ ")]


def test_the_readmes_command_runs_as_it_stands():
    """Each command of the README's block in a shell, in a directory with
    the image it names; the form is left with Q. A command that prints
    (through a pipe too) prints what --print on the file inside does, with
    no word on standard error."""
    need_tools()
    commands = readme_block()
    if not commands:
        raise Failure("no command in the README's block")
    img, disk = hard_disk(SAMPLE_BYTES)
    home = os.path.dirname(disk[1])
    bin_dir = tempfile.mkdtemp(prefix="vadizozo-bin-")
    os.symlink(PROGRAM, os.path.join(bin_dir, "vadizozo"))
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    for command in commands:
        if "--print" in command or "--set" in command:
            r = subprocess.run(["sh", "-c", command], cwd=home, env=env, capture_output=True)
            printed = run([*disk, "--print", INNER]).stdout if "--print" in command else b""
            if r.returncode != 0 or r.stderr or r.stdout != printed:
                raise Failure(f"{command}: exit {r.returncode}, {r.stdout!r}, {r.stderr!r}")
            continue
        pane = Pane("sh", ["-c", f"cd {home} && {command}"],
                    extra_env={"PATH": env["PATH"]})
        try:
            pane.wait_text(24, "╘═ Wählen")
            pane.keys("q")
            if pane.exit_code() != 0:
                raise Failure(f"{command}: the form did not end well")
        finally:
            pane.close()
    if b"freq1=900" not in run([*disk, "--print", INNER]).stdout:
        raise Failure("the README's --set did not reach the image")


run_tests([
    test_set_and_load_leave_the_bytes_a_plain_file_gets,
    test_print_inside_and_from_a_pipe_is_the_plain_files_print,
    test_nothing_to_change_and_q_leave_the_whole_image_as_it_was,
    test_print_from_a_pipe_is_print_of_the_file_at_every_length,
    test_minus_is_a_file_name_except_for_print,
    test_the_form_saves_inside_as_in_a_plain_file,
    test_a_file_changed_inside_after_the_start_is_left_as_it_is,
    test_an_image_replaced_after_the_start_is_a_change,
    test_a_failed_write_is_said_by_what_the_file_holds_after_it,
    test_mtools_never_has_the_terminal,
    test_a_signal_during_the_save_acts_once_it_is_done_and_said,
    test_an_image_another_program_locks_is_refused,
    test_a_save_waits_for_another_programs_lock_to_end,
    test_an_image_another_vadizozo_saves_in_is_busy,
    test_sets_on_one_image_at_once_are_all_kept,
    test_without_mtools_the_package_is_named,
    test_a_device_or_a_link_to_one_is_refused_with_the_hint_to_mount_it,
    test_the_partition_table_is_read_as_linux_numbers_it,
    test_logical_partitions_have_the_numbers_sfdisk_gives_them,
    test_mtools_words_follow_ours_escaped,
    test_every_fat_type_sfdisk_names_is_read_and_no_other,
    test_the_mtools_of_the_user_change_nothing,
    test_a_path_inside_that_is_not_one_file_is_refused_before_anything,
    test_dos_flags_are_kept_and_a_read_only_file_is_refused,
    test_a_save_keeps_the_entrys_names_however_the_file_is_named,
    test_a_fat_larger_than_its_partition_is_refused,
    test_a_large_file_inside_is_never_read_whole,
    test_an_image_shorter_than_a_sector_says_so,
    test_disk_is_named_once_and_never_empty,
    test_the_readmes_command_runs_as_it_stands,
])
