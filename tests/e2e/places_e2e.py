"""End to end: saves where the directory, the mount or the file system
answers otherwise than a plain local disk: a directory its owner may write
but not read, a read-only directory around a file mounted read-write, an
overlay with a linked file in its lower layer, a lock that needs a
descriptor open for writing, and a socket put at the file's name.

The mounts are made in a mount namespace of their own (unshare -m), so
they go with the test's shell, however it ends.

usage: places_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, Skip, need_root, need_tool, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
OLD = open(SAMPLE, "rb").read()
NEW = bytearray(OLD)
NEW[186] = 0  # beep=off
NEW = bytes(NEW)
CHANGED = "Die Datei wurde seit dem Start veraendert"
# LeakSanitizer cannot run under ptrace; the other sanitizers can.
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def workdir():
    """A directory of our own that every user may pass through."""
    d = tempfile.mkdtemp(prefix="vadizozo-places-")
    os.chmod(d, 0o755)
    return d


def as_nobody(*argv):
    need_root("a second user")
    need_tool("setpriv", "util-linux")
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *argv]


def set_beep_off(path, wrapper=()):
    return subprocess.run([*wrapper, PROGRAM, "--set", "beep=off", path], capture_output=True,
                          text=True, timeout=30, stdin=subprocess.DEVNULL, env=ENV)


def expect_saved(r, path, what):
    if r.returncode != 0 or read(path) != NEW:
        raise Failure(f"{what}: exit {r.returncode}, new bytes {read(path) == NEW}: {r.stderr}")


UNSHARE = ["unshare", "-m", "--propagation", "private"]


def need_own_mounts():
    """A mount namespace of our own with private mounts: refused where / is
    no mount point (a chroot made by hand), and then nothing here can be
    mounted without reaching the system's own mounts."""
    need_root("mounting")
    need_tool("unshare", "util-linux")
    r = subprocess.run([*UNSHARE, "true"], capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise Skip("a mount namespace of its own is refused here (in a chroot whose / is no"
                   f" mount point, unshare --propagation private cannot work): {r.stderr.strip()}")


def in_own_mounts(script, what):
    """Runs the shell script in a mount namespace of its own; its mounts
    end with it."""
    need_own_mounts()
    r = subprocess.run([*UNSHARE, "sh", "-ec", script],
                       capture_output=True, text=True, timeout=60, env=ENV)
    if r.returncode == 77:
        raise Skip(f"{what} cannot be mounted here: {r.stderr.strip()}")
    return r


def read_if_there(path):
    """What the script wrote at path, or None where it wrote nothing (it
    failed before)."""
    return read(path) if os.path.exists(path) else None


def test_a_directory_its_owner_may_write_but_not_read():
    for mode in (0o311, 0o331):
        d = workdir()
        inner = os.path.join(d, "dir")
        os.mkdir(inner)
        path = os.path.join(inner, "VOXAM.COM")
        shutil.copyfile(SAMPLE, path)
        wrapper = as_nobody()
        os.chown(path, 65534, 65534)
        os.chown(inner, 65534, 65534)
        os.chmod(inner, mode)
        r = set_beep_off(path, wrapper)
        os.chmod(inner, 0o755)
        expect_saved(r, path, f"{mode:o}")
        if os.listdir(inner) != ["VOXAM.COM"]:
            raise Failure(f"{mode:o}: left behind {os.listdir(inner)}")
        shutil.rmtree(d)


def test_a_read_only_directory_around_a_file_mounted_read_write():
    d = workdir()
    source, view = os.path.join(d, "source"), os.path.join(d, "view")
    os.mkdir(source)
    os.mkdir(view)
    path = os.path.join(source, "VOXAM.COM")
    shutil.copyfile(SAMPLE, path)
    q = shlex.quote
    r = in_own_mounts(f"""
        mount --bind {q(source)} {q(view)} || exit 77
        mount -o remount,bind,ro {q(view)} || exit 77
        mount --bind {q(path)} {q(view)}/VOXAM.COM || exit 77
        touch {q(view)}/x 2>/dev/null && {{ echo "the directory is not read-only" >&2; exit 77; }}
        exec {q(PROGRAM)} --set beep=off {q(view)}/VOXAM.COM
    """, "read-only bind mount")
    expect_saved(r, path, "read-only directory, file read-write")
    shutil.rmtree(d)


def test_an_overlay_with_a_two_link_file_in_its_lower_layer():
    """Saved by rename, as in place would only copy it up and part its
    links; and where its directory cannot be opened to flush a rename
    (0311, its owner saving), in place, the copy-up not taken for a
    replacement."""
    need_tool("strace", "strace")
    for mode, user in ((0o755, ""), (0o311, " ".join(as_nobody()))):
        d = workdir()
        lower, upper, work, merged = (os.path.join(d, n) for n in ("lower", "upper", "work", "m"))
        for n in (lower, upper, work, merged):
            os.mkdir(n)
        sub = os.path.join(lower, "sub")
        os.mkdir(sub)
        shutil.copyfile(SAMPLE, os.path.join(sub, "VOXAM.COM"))
        os.link(os.path.join(sub, "VOXAM.COM"), os.path.join(sub, "OTHER.COM"))
        for n in (sub, os.path.join(sub, "VOXAM.COM")):
            os.chown(n, 65534, 65534)
        os.chmod(sub, mode)
        out, log = os.path.join(d, "seen"), os.path.join(d, "log")
        q = shlex.quote
        r = in_own_mounts(f"""
            mount -t overlay overlay -o lowerdir={q(lower)},upperdir={q(upper)},workdir={q(work)} \
                {q(merged)} || exit 77
            set +e
            strace -o {q(log)} -e trace=rename,renameat,renameat2 {user} \
                {q(PROGRAM)} --set beep=off {q(merged)}/sub/VOXAM.COM
            code=$?
            cat {q(merged)}/sub/VOXAM.COM > {q(out)}
            exit $code
        """, "overlayfs")
        what = f"directory {mode:o}"
        seen = read_if_there(out)
        if r.returncode != 0 or seen != NEW:
            raise Failure(f"{what}: exit {r.returncode}, new bytes seen {seen == NEW}"
                          f" (written: {seen is not None}): {r.stderr}")
        if ("rename" in read(log).decode()) != (mode == 0o755):
            raise Failure(f"{what}: the wrong way:\n{read(log).decode()}")
        if read(os.path.join(sub, "VOXAM.COM")) != OLD:
            raise Failure(f"{what}: the lower layer was written")
        shutil.rmtree(d)


def test_an_overlay_with_a_two_link_file_in_its_upper_layer():
    """A file already in the upper layer is not copied up as it is opened
    for writing: saved in place, it keeps both its links."""
    d = workdir()
    lower, upper, work, merged = (os.path.join(d, n) for n in ("lower", "upper", "work", "m"))
    for n in (lower, upper, work, merged):
        os.mkdir(n)
    shutil.copyfile(SAMPLE, os.path.join(upper, "VOXAM.COM"))
    os.link(os.path.join(upper, "VOXAM.COM"), os.path.join(upper, "OTHER.COM"))
    out, q = os.path.join(d, "seen"), shlex.quote
    r = in_own_mounts(f"""
        mount -t overlay overlay -o lowerdir={q(lower)},upperdir={q(upper)},workdir={q(work)} \
            {q(merged)} || exit 77
        set +e
        {q(PROGRAM)} --set beep=off {q(merged)}/VOXAM.COM
        code=$?
        cat {q(merged)}/OTHER.COM > {q(out)}
        stat -c %h {q(merged)}/VOXAM.COM >> {q(out)}
        exit $code
    """, "overlayfs")
    seen = read_if_there(out) or b""
    if r.returncode != 0 or seen != NEW + b"2\n":
        raise Failure(f"exit {r.returncode}, the other link shows the new bytes"
                      f" {seen[:len(NEW)] == NEW}, links {seen[len(NEW):]!r}: {r.stderr}")
    shutil.rmtree(d)


def test_a_lock_that_needs_a_descriptor_open_for_writing():
    """flock answers EBADF to every call, as NFS does to one on a
    descriptor open for reading: the save goes on."""
    need_tool("strace", "strace")
    d = workdir()
    path = os.path.join(d, "VOXAM.COM")
    shutil.copyfile(SAMPLE, path)
    r = set_beep_off(path, ("strace", "-o", os.path.join(d, "log"),
                            "-e", "trace=flock,openat", "-e", "inject=flock:error=EBADF"))
    expect_saved(r, path, "flock EBADF")
    log = read(os.path.join(d, "log")).decode()
    if log.count("flock(") < 2 or "O_WRONLY" not in log.split("flock(", 1)[1]:
        raise Failure(f"no second lock on a descriptor open for writing:\n{log}")
    shutil.rmtree(d)


def test_a_socket_put_at_the_name_is_a_change():
    d = workdir()
    path = os.path.join(d, "VOXAM.COM")
    shutil.copyfile(SAMPLE, path)
    pane = Pane(PROGRAM, [path])
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        pane.wait_text(24, "╘═ Wählen")
        pane.keys("e")
        pane.wait_text(10, "│ E) Piepton nach \"Hallo\" : Aus")
        os.remove(path)
        s.bind(path)
        pane.keys("s")
        code = pane.exit_code()
        screen = " ".join("".join(pane.raw_lines()).split())
    finally:
        s.close()
        pane.close()
    if code != 2 or CHANGED not in screen or "No such device" in screen:
        raise Failure(f"exit {code}:\n{screen}")
    shutil.rmtree(d)


MOUNTING = ["test_a_read_only_directory_around_a_file_mounted_read_write",
            "test_an_overlay_with_a_two_link_file_in_its_lower_layer",
            "test_an_overlay_with_a_two_link_file_in_its_upper_layer"]


def test_in_a_chroot_whose_root_is_no_mount_point_the_mounting_tests_skip():
    """A chroot made by hand, as the README says (/proc, /dev, /dev/pts
    mounted, / a plain directory): the tests that mount skip, saying why."""
    need_own_mounts()
    need_tool("chroot", "coreutils")
    d = workdir()
    root, q = os.path.join(d, "root"), shlex.quote
    os.mkdir(root)
    mounts = ["/usr", "/etc", "/proc", "/dev", "/tmp", os.path.dirname(os.path.abspath(__file__)),
              os.path.dirname(os.path.abspath(PROGRAM)), os.path.dirname(os.path.abspath(SAMPLE))]
    links = " ".join(f"ln -s {q(os.readlink('/' + n))} {q(os.path.join(root, n))};"
                     for n in os.listdir("/") if os.path.islink("/" + n))
    binds = " ".join(f"mkdir -p {q(root + m)} && mount --rbind {q(m)} {q(root + m)};"
                     for m in mounts)
    here = os.path.abspath(__file__)
    r = subprocess.run([*UNSHARE, "sh", "-ec", f"""
        {links} {binds}
        exec chroot {q(root)} env VADIZOZO_E2E_ONLY={",".join(MOUNTING)} \
            python3 {q(here)} {q(os.path.abspath(PROGRAM))} {q(os.path.abspath(SAMPLE))}
    """], capture_output=True, text=True, timeout=120, env=ENV)
    shutil.rmtree(d, ignore_errors=True)
    reason = "a mount namespace of its own is refused here"
    skips = [line for line in r.stdout.splitlines() if line.startswith("skip ") and reason in line]
    if r.returncode != 77 or len(skips) != len(MOUNTING) or "FAIL" in r.stdout:
        raise Failure(f"exit {r.returncode}:\n{r.stdout}{r.stderr}")


run_tests([
    test_a_directory_its_owner_may_write_but_not_read,
    test_a_read_only_directory_around_a_file_mounted_read_write,
    test_an_overlay_with_a_two_link_file_in_its_lower_layer,
    test_an_overlay_with_a_two_link_file_in_its_upper_layer,
    test_a_lock_that_needs_a_descriptor_open_for_writing,
    test_a_socket_put_at_the_name_is_a_change,
    test_in_a_chroot_whose_root_is_no_mount_point_the_mounting_tests_skip,
])
