"""End to end: a save cut short at every one of its system calls, by
SIGKILL and by a power cut on ext4, on both ways of saving (by rename,
and in place for a file with two links). Whatever the moment, the file
holds exactly the old bytes or exactly the new ones and keeps its links;
after a power cut the new bytes are there at the latest from the moment
the save would have said it was done.

usage: crash_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Skip, need_root, need_tool, run_tests  # noqa: E402

PROGRAM, SAMPLE = sys.argv[1], sys.argv[2]
OLD = open(SAMPLE, "rb").read()
NEW = bytearray(OLD)
NEW[186] = 0  # beep=off
NEW = bytes(NEW)
WAYS = ("by rename", "in place")
# LeakSanitizer cannot run under ptrace; the other sanitizers can.
ENV = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")


def put_old(d, way):
    """d/VOXAM.COM with the old bytes, flushed; a second link for in place."""
    for name in os.listdir(d):
        if name.startswith("VZ") or name in ("VOXAM.COM", "OTHER.COM"):
            os.remove(os.path.join(d, name))
    path = os.path.join(d, "VOXAM.COM")
    with open(path, "wb") as f:
        f.write(OLD)
        f.flush()
        os.fsync(f.fileno())
    if way == "in place":
        os.link(path, os.path.join(d, "OTHER.COM"))
    dfd = os.open(d, os.O_RDONLY)
    os.fsync(dfd)
    os.close(dfd)
    return path


def save_calls(path):
    """Each system call of a clean --set, from the lock on, as (name, nth,
    is it past the last flush), nth counting that name from the start as
    strace's when= does."""
    log = path + ".strace"
    subprocess.run(["strace", "-o", log, PROGRAM, "--set", "beep=off", path],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True, env=ENV)
    names = []
    with open(log) as f:
        for line in f:
            m = re.match(r"(\w+)\(", line)
            if m:
                names.append(m.group(1))
    os.remove(log)
    if "flock" not in names or "fsync" not in names:
        raise Failure(f"no lock or flush in the save: {names[-30:]}")
    start = names.index("flock")
    last_flush = len(names) - 1 - names[::-1].index("fsync")
    seen, calls = {}, []
    for k, name in enumerate(names):
        seen[name] = seen.get(name, 0) + 1
        if k >= start:
            calls.append((name, seen[name], k > last_flush))
    return calls


def killed_at(path, name, nth):
    subprocess.run(["strace", "-o", "/dev/null", "-e", f"inject={name}:signal=KILL:when={nth}",
                    PROGRAM, "--set", "beep=off", path],
                   stdin=subprocess.DEVNULL, capture_output=True, env=ENV)


def check_file(d, way, what, after_flush):
    path = os.path.join(d, "VOXAM.COM")
    now = open(path, "rb").read()
    if now not in (OLD, NEW):
        raise Failure(f"{what}: the file holds neither the old nor the new bytes")
    if after_flush and now != NEW:
        raise Failure(f"{what}: the old bytes after the save's last flush")
    if way == "in place":
        other = os.path.join(d, "OTHER.COM")
        if os.stat(path).st_nlink != 2 or not os.path.samefile(path, other):
            raise Failure(f"{what}: the links were parted")
    stray = [n for n in os.listdir(d) if n.startswith("VZ")]
    if len(stray) > 1:
        raise Failure(f"{what}: left behind {stray}")
    return now == NEW


def test_a_kill_at_every_system_call_of_the_save():
    need_tool("strace", "strace")
    d = tempfile.mkdtemp(prefix="vadizozo-kill-")
    try:
        for way in WAYS:
            calls = save_calls(put_old(d, way))
            new = 0
            for name, nth, _ in calls:
                path = put_old(d, way)
                killed_at(path, name, nth)
                new += check_file(d, way, f"{way}, killed at {name} #{nth}", False)
            print(f"     {way}: killed at each of {len(calls)} calls; old bytes {len(calls) - new}"
                  f" times, new {new} times")
    finally:
        shutil.rmtree(d)


class LoopExt4:
    """A 16 MiB ext4 of our own on a loop device."""

    def __init__(self, work):
        need_root("a loop device")
        for tool, package in (("mkfs.ext4", "e2fsprogs"), ("e2fsck", "e2fsprogs"),
                              ("losetup", "mount")):
            need_tool(tool, package)
        self.image = os.path.join(work, "ext4.img")
        self.mnt = os.path.join(work, "mnt")
        os.mkdir(self.mnt)
        with open(self.image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F", self.image], check=True, capture_output=True)
        # noauto_da_alloc: by default ext4 flushes a file that is renamed over
        # another by itself, which would hide a save that forgot to flush its
        # new file before the rename; without it, only the save's own fsync
        # puts the new bytes on the disk before the rename does.
        r = subprocess.run(["mount", "-o", "loop,noauto_da_alloc", self.image, self.mnt],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise Skip("mount -o loop: " + r.stderr.strip())

    def after_a_cut(self, work, way, what, after_flush):
        """What a power cut now leaves: the device as written so far,
        repaired as at the next boot, then the file checked on it."""
        snap, at = os.path.join(work, "cut.img"), os.path.join(work, "cut")
        shutil.copyfile(self.image, snap)
        r = subprocess.run(["e2fsck", "-p", snap], capture_output=True, text=True)
        if r.returncode > 1:
            raise Failure(f"{what}: e2fsck {r.returncode}: {r.stdout}{r.stderr}")
        os.makedirs(at, exist_ok=True)
        subprocess.run(["mount", "-o", "loop,ro", snap, at], check=True, capture_output=True)
        try:
            return check_file(at, way, what, after_flush)
        finally:
            subprocess.run(["umount", at], capture_output=True)
            os.remove(snap)

    def close(self):
        subprocess.run(["umount", self.mnt], capture_output=True)


def test_a_power_cut_at_every_system_call_on_ext4():
    need_tool("strace", "strace")
    work = tempfile.mkdtemp(prefix="vadizozo-cut-")
    fs = LoopExt4(work)
    try:
        print("     method: the loop device's backing file copied at each system call"
              " (no dm-log-writes here)")
        for way in WAYS:
            calls = save_calls(put_old(fs.mnt, way))
            new = 0
            for name, nth, after_flush in calls:
                killed_at(put_old(fs.mnt, way), name, nth)  # the cut comes as the call begins
                new += fs.after_a_cut(work, way, f"{way}, cut at {name} #{nth}", after_flush)
            print(f"     {way}: cut at each of {len(calls)} calls; old bytes {len(calls) - new}"
                  f" times, new {new} times")
    finally:
        fs.close()
        shutil.rmtree(work, ignore_errors=True)


run_tests([
    test_a_kill_at_every_system_call_of_the_save,
    test_a_power_cut_at_every_system_call_on_ext4,
])
