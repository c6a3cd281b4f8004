"""Runs the real program in a private tmux server, for end-to-end tests.

Every wait for the program polls the pane for the expected state. The only
fixed sleeps let a time of the program's own pass (the Esc delay after a
lone Esc, the pause that ends a reply, a part of the lock's wait), which
nothing on the pane can show.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
ENV.pop("TMUX", None)


class Failure(Exception):
    pass


class Skip(Exception):
    """A test that cannot run here; the reason is printed."""


class Pane:
    """One program run in an 80 x 25 (or given) tmux pane.

    The pane runs a small shell wrapper: after the program ends it writes the
    exit code and `stty -a` of the same terminal into the work directory and
    then waits, so the terminal state the program left can be read.
    """

    def __init__(self, program, args, cols=80, rows=25, extra_env=None):
        need_ptys()
        self.dir = tempfile.mkdtemp(prefix="vadizozo-e2e-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.exit_file = os.path.join(self.dir, "exit")
        self.stty_file = os.path.join(self.dir, "stty")
        env_words = " ".join(shlex.quote(f"{k}={v}") for k, v in (extra_env or {}).items())
        wrapper = (
            'env {env} "$0" "$@"; echo $? > {exit}.tmp; stty -a > {stty}; '
            "mv {exit}.tmp {exit}; exec sleep 600"
        ).format(env=env_words, exit=self.exit_file, stty=self.stty_file)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(cols), "-y", str(rows),
                  "-s", "main", "sh", "-c", wrapper, program, *args)
        self.tmux("set-option", "-g", "status", "off")

    def tmux(self, *words, check=True):
        r = subprocess.run(["tmux", "-u", "-S", self.socket, *words], env=ENV,
                           capture_output=True, text=True)
        if check and r.returncode != 0:
            raise Failure(f"tmux {' '.join(words)}: {r.stderr.strip()}")
        return r.stdout

    def close(self):
        self.tmux("kill-server", check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- reading the pane ------------------------------------------------
    def raw_lines(self):
        """The pane's rows as they stand, trailing blanks included."""
        text = self.tmux("capture-pane", "-p", "-N", "-t", "main")
        return text.split("\n")[:-1]

    def lines(self):
        text = self.tmux("capture-pane", "-p", "-t", "main")
        return [line.rstrip() for line in text.split("\n")[:-1]]

    def styled_lines(self):
        return self.tmux("capture-pane", "-p", "-e", "-t", "main").split("\n")[:-1]

    def info(self, fmt):
        return self.tmux("display-message", "-p", "-t", "main", fmt).strip()

    def program_pid(self):
        shell = self.info("#{pane_pid}")
        r = subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True)
        pids = r.stdout.split()
        if not pids:
            raise Failure("program not running")
        # The wrapper's `env` execs the program, so the child is the program.
        return int(pids[0])

    def wait(self, what, test, timeout=15.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if test():
                return
            time.sleep(0.02)
        raise Failure(f"timed out waiting for {what}; screen:\n" + "\n".join(self.lines()))

    def wait_text(self, row, text, timeout=15.0):
        """Waits until 1-based `row` starts with `text`."""
        def ok():
            rows = self.lines()
            return len(rows) >= row and rows[row - 1].startswith(text)
        self.wait(f"row {row} to start with {text!r}", ok, timeout)

    def exit_code(self, timeout=15.0):
        self.wait("the program to end", lambda: os.path.exists(self.exit_file), timeout)
        with open(self.exit_file) as f:
            return int(f.read())

    def stty(self):
        with open(self.stty_file) as f:
            return f.read().split()

    # -- typing ------------------------------------------------------------
    def keys(self, *keys):
        self.tmux("send-keys", "-t", "main", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "main", "-l", text)

    def send_bytes(self, data):
        """Sends raw bytes, as a terminal sends them for a key (in pieces of
        1000, the most one tmux command takes)."""
        for at in range(0, len(data), 1000):
            piece = data[at:at + 1000]
            self.tmux("send-keys", "-t", "main", "-H", *(f"{b:02x}" for b in piece))

    def record_output(self, path):
        """From now on, every byte the program writes to the pane goes to path.
        The file is there before the pipe, and the pipe is attached on return
        (what comes meanwhile waits in it for cat)."""
        open(path, "ab").close()
        self.tmux("pipe-pane", "-o", "-t", "main", f"cat >> {shlex.quote(path)}")
        self.wait("the pipe to the recording", lambda: self.info("#{pane_pipe}") == "1")


def need_ptys():
    """tmux gives each pane a pseudo-terminal; a chroot without /dev/pts has
    none, and then nothing here can run."""
    try:
        primary, secondary = os.openpty()
    except OSError as e:
        raise Skip(f"no pseudo-terminal ({e.strerror}): mount /dev/pts"
                   " (a chroot needs /proc, /dev and /dev/pts)") from None
    os.close(primary)
    os.close(secondary)


def need_root(what):
    if os.geteuid() != 0:
        raise Skip(f"{what} needs root")


def need_tool(tool, package):
    if not shutil.which(tool):
        raise Skip(f"{tool} is not installed ({package})")


def run_or_skip(*argv):
    """Runs a command the test needs; where it fails, the test cannot run."""
    r = subprocess.run(argv, capture_output=True, text=True)
    if r.returncode != 0:
        raise Skip(f"{' '.join(argv)}: {r.stderr.strip()}")


class Fat:
    """A 4 MiB FAT image of our own, mounted through fusefat."""

    def __init__(self):
        need_root("FUSE")
        for tool, package in (("mkfs.vfat", "dosfstools"), ("fusefat", "fusefat"),
                              ("fusermount", "fuse")):
            need_tool(tool, package)
        if not os.path.exists("/dev/fuse"):
            raise Skip("there is no /dev/fuse here (a container or chroot without it)")
        self.dir = tempfile.mkdtemp(prefix="vadizozo-fat-")
        self.image = os.path.join(self.dir, "fat.img")
        self.mnt = os.path.join(self.dir, "mnt")
        os.mkdir(self.mnt)
        with open(self.image, "wb") as f:
            f.truncate(4 << 20)
        run_or_skip("mkfs.vfat", self.image)
        self.mount()

    def mount(self):
        run_or_skip("fusefat", "-o", "rw+", self.image, self.mnt)

    def unmount(self):
        run_or_skip("fusermount", "-u", self.mnt)

    def close(self):
        subprocess.run(["fusermount", "-u", self.mnt], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


def copy_of(sample):
    """A copy of the sample image in a directory of its own, as VOXAM.COM."""
    path = os.path.join(tempfile.mkdtemp(prefix="vadizozo-img-"), "VOXAM.COM")
    shutil.copyfile(sample, path)
    return path


def title_row(path):
    """Row 1 of the form for the file at path: its name, cut at the left to 47."""
    notice = path if len(path) <= 47 else "..." + path[-44:]
    return "╒═ VoxAm 1.00 Konfiguration - " + notice.ljust(47) + " ═╕"


def closing_line(path):
    return f"VoxAm Konfiguration [ {path} ] abgeschlossen"


def cursor_visible(pane):
    return pane.info("#{cursor_flag}") == "1"


def bold_cells(lines):
    """The rows of `capture-pane -e` lines as (character, bold) cells.

    An attribute set on one line holds on into the next until it is reset.
    """
    rows, bold = [], False
    for line in lines:
        cells, bold = _bold_line(line, bold)
        rows.append(cells)
    return rows


def _bold_line(line, bold):
    cells, k = [], 0
    while k < len(line):
        if line[k] == "\x1b" and k + 1 < len(line) and line[k + 1] == "[":
            end = k + 2
            while end < len(line) and not line[end].isalpha():
                end += 1
            if line[end] == "m":
                for code in (line[k + 2:end] or "0").split(";"):
                    if code in ("0", ""):
                        bold = False
                    elif code == "1":
                        bold = True
                    elif code == "22":
                        bold = False
            k = end + 1
            continue
        cells.append((line[k], bold))
        k += 1
    return cells, bold


def run_tests(tests):
    """Runs each test function, prints one line each and the closing count.

    With VADIZOZO_E2E_PART=k/n only the k-th of every n tests run, so that
    ctest can run the parts of a long script side by side; together the
    parts run every test once. With VADIZOZO_E2E_ONLY=name,name only the
    tests of those names run.
    """
    only = os.environ.get("VADIZOZO_E2E_ONLY")
    if only:
        tests = [t for t in tests if t.__name__ in only.split(",")]
    part = os.environ.get("VADIZOZO_E2E_PART")
    if part:
        k, n = (int(x) for x in part.split("/"))
        if not 1 <= k <= n <= len(tests):
            raise SystemExit(f"VADIZOZO_E2E_PART={part}: no such part of {len(tests)} tests")
        tests = tests[k - 1::n]
    passed = failed = skipped = 0
    for test in tests:
        try:
            test()
        except Skip as e:
            skipped += 1
            print(f"skip {test.__name__}: {e}")
        except Exception as e:  # report and go on with the next test
            failed += 1
            print(f"FAIL {test.__name__}: {e}")
        else:
            passed += 1
            print(f"ok   {test.__name__}")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    # 77: ctest's skip status, where nothing at all could be checked
    sys.exit(1 if failed else 77 if skipped and not passed else 0)
