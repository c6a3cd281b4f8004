"""End to end: the README's example session is what the program does.

The session's block is read from the README itself and typed into an
interactive bash on a real terminal: each `$` line as a command, each line
of a form run as its key (a word, or Enter or Esc) and the text a row of
the form then shows; the lines after a command, or after the key that ends
the form, are what it prints. The README's paths name a user's home and the
installed example: here a home of our own and a copy of the sample image.

usage: readme_e2e.py PROGRAM SAMPLE_IMAGE
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Failure, Pane, run_tests  # noqa: E402

PROGRAM, SAMPLE = os.path.abspath(sys.argv[1]), sys.argv[2]
README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
HEADING = "## An example session"
README_HOME = "/home/anna"
EXAMPLE = "/usr/share/doc/vadizozo/examples/VOXAM.COM"
KEYS = {"Enter": "Enter", "Esc": "Escape"}


def session_block():
    """The lines of the first fenced block after the session's heading."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    if HEADING not in text:
        raise Failure(f"README.md has no {HEADING!r}")
    after = text.split(HEADING, 1)[1]
    block = after.split("```", 2)
    if len(block) < 3:
        raise Failure("no fenced block after the heading")
    return block[1].split("\n")[1:-1]


def steps(lines):
    """The block as (command, [(key, row text)], printed lines) steps."""
    out, k = [], 0
    while k < len(lines):
        if not lines[k].startswith("$ "):
            raise Failure(f"line {lines[k]!r} is no command")
        command, keys, printed = lines[k][2:], [], []
        k += 1
        if command.split()[:1] == ["vadizozo"] and "--" not in command:
            while k < len(lines):
                key, _, row = lines[k].partition(" ")
                keys.append((key, row.strip()))
                k += 1
                if not row.strip():
                    break  # the key that ends the form
        while k < len(lines) and not lines[k].startswith("$ "):
            printed.append(lines[k])
            k += 1
        out.append((command, keys, printed))
    return out


def trimmed(lines):
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def shell(home):
    bin_dir = os.path.join(home, "bin")
    os.mkdir(bin_dir)
    os.symlink(PROGRAM, os.path.join(bin_dir, "vadizozo"))
    rc = os.path.join(home, "bashrc")
    with open(rc, "w") as f:
        f.write(f"PS1='$ '\nPATH={bin_dir}:$PATH\ncd {home}\n")
    env = {"HOME": home, "INPUTRC": "/dev/null", "HISTFILE": "/dev/null"}
    pane = Pane("bash", ["--noprofile", "--rcfile", rc, "-i"], extra_env=env)
    pane.wait("the prompt", lambda: pane.lines()[:1] == ["$"])
    return pane


def printed_after(pane, command, form):
    """The lines between the last `$ command` and the prompt after it (a
    long line wraps on the pane: its rows are joined). The form clears the
    screen as it ends: what it prints starts at the top."""
    rows = [row.rstrip() for row in pane.tmux("capture-pane", "-p", "-J", "-t", "main").split("\n")]
    at = [k for k, row in enumerate(rows) if row == f"$ {command}"]
    rest = rows if form else rows[at[-1] + 1:] if at else []
    return trimmed(rest[:rest.index("$")]) if "$" in rest else None


def run_command(pane, home, command, keys, printed):
    example = os.path.join(home, "example", "VOXAM.COM")
    typed = command.replace(EXAMPLE, example)
    pane.type(typed)
    pane.keys("Enter")
    if keys:
        pane.wait("the form", lambda: any("VoxAm 1.00 Konfiguration" in r for r in pane.lines()))
    for key, row in keys:
        if key in KEYS:
            pane.keys(KEYS[key])
        else:
            pane.type(key)
        if row:
            pane.wait(f"{row!r} after {key}", lambda: any(r.startswith("│ " + row)
                                                          for r in pane.lines()))
    want = trimmed(line.replace(README_HOME, home) for line in printed)
    pane.wait(f"what {command!r} prints: {want}", lambda: printed_after(pane, typed, bool(keys)) == want)


def test_the_readme_session():
    home = tempfile.mkdtemp(prefix="vadizozo-readme-")
    os.mkdir(os.path.join(home, "example"))
    shutil.copyfile(SAMPLE, os.path.join(home, "example", "VOXAM.COM"))
    pane = shell(home)
    try:
        for command, keys, printed in steps(session_block()):
            run_command(pane, home, command, keys, printed)
    finally:
        pane.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_the_readme_session])
