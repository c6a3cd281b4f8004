"""End to end: the bash completion in an interactive bash with Debian's
bash-completion, typed into readline on a real terminal, as a user meets it.

usage: completion_e2e.py COMPLETION
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from tmuxrun import Pane, Skip, need_tool, run_tests  # noqa: E402

COMPLETION = sys.argv[1]
LOADER = os.environ.get("BASH_COMPLETION_SCRIPT", "/usr/share/bash-completion/bash_completion")


def shell():
    """An interactive bash whose bash-completion finds our completion in an
    installed tree (XDG_DATA_HOME), in a directory holding `my image.com`."""
    need_tool("tmux", "tmux")
    if not os.path.exists(LOADER):
        raise Skip(f"{LOADER} is missing (bash-completion is not installed)")
    work = tempfile.mkdtemp(prefix="vadizozo-completion-")
    tree = os.path.join(work, "share", "bash-completion", "completions")
    os.makedirs(tree)
    shutil.copyfile(COMPLETION, os.path.join(tree, "vadizozo"))
    files = os.path.join(work, "files")
    os.mkdir(files)
    os.mkdir(os.path.join(files, "d=x"))
    for name in ("my image.com", "a=b.com", "-dash.com", "x==y.com", "co:lon.com", "end=",
                 "d=x/inner.com"):
        open(os.path.join(files, name), "w").close()
    rc = os.path.join(work, "bashrc")
    with open(rc, "w") as f:
        f.write(f"PS1='$ '\n. {LOADER}\ncd {files}\n")
    env = {"HOME": work, "INPUTRC": "/dev/null", "HISTFILE": "/dev/null",
           "XDG_DATA_HOME": os.path.join(work, "share")}
    pane = Pane("bash", ["--noprofile", "--rcfile", rc, "-i"], extra_env=env)
    pane.work = work
    pane.wait("the prompt", lambda: pane.lines()[:1] == ["$"])
    return pane


def last_line(pane):
    rows = [row for row in pane.lines() if row]
    return rows[-1] if rows else ""


def close(pane):
    pane.close()
    shutil.rmtree(pane.work, ignore_errors=True)


def test_setting_name_then_its_words():
    pane = shell()
    try:
        pane.type("vadizozo --set mo")
        pane.keys("Tab")
        pane.wait("--set modem= on the line", lambda: last_line(pane) == "$ vadizozo --set modem=")
        # both words begin with "pl": Tab puts that in, Tab Tab lists them
        pane.keys("Tab")
        pane.wait("the common start", lambda: last_line(pane) == "$ vadizozo --set modem=pl")
        pane.keys("Tab", "Tab")
        pane.wait("plain and plus listed",
                  lambda: any(row.split() == ["plain", "plus"] for row in pane.lines()))
        pane.wait("the line again", lambda: last_line(pane) == "$ vadizozo --set modem=pl")
        pane.type("u")
        pane.keys("Tab")
        pane.wait("plus completed", lambda: last_line(pane) == "$ vadizozo --set modem=plus")
        assert not any("error" in row for row in pane.lines()), "\n".join(pane.lines())
    finally:
        close(pane)


def test_words_without_a_common_start_listed_at_once():
    pane = shell()
    try:
        pane.type("vadizozo --set answer_mode=")
        pane.keys("Tab", "Tab")
        pane.wait("the four answer modes listed", lambda: any(
            row.split() == ["forward", "greeting", "voice-data", "voice-data-fax"]
            for row in pane.lines()))
    finally:
        close(pane)


def test_file_name_with_a_blank_is_one_word():
    pane = shell()
    try:
        pane.type("vadizozo my")
        pane.keys("Tab")
        pane.wait("the name completed, its blank escaped",
                  lambda: last_line(pane) == "$ vadizozo my\\ image.com")
    finally:
        close(pane)


def test_equals_signs_and_the_end_of_options():
    """bash splits a word at each =, and the program takes --set=NAME=VALUE,
    --load=LIST and a file after --: each line, Tab once, the line it gives."""
    cases = [
        ("vadizozo --set mo", "vadizozo --set modem="),
        ("vadizozo --set=mo", "vadizozo --set=modem="),
        ("vadizozo --set=modem=pl", "vadizozo --set=modem=pl"),
        ("vadizozo --set=modem=plu", "vadizozo --set=modem=plus"),
        ("vadizozo --set =", "vadizozo --set ="),
        ("vadizozo --set modem", "vadizozo --set modem="),
        ("vadizozo a", "vadizozo a\\=b.com"),
        ("vadizozo a=", "vadizozo a=b.com"),
        ("vadizozo a=b", "vadizozo a=b.com"),
        ("vadizozo --load a=", "vadizozo --load a=b.com"),
        ("vadizozo --load=a=", "vadizozo --load=a=b.com"),
        ("vadizozo --load=my", "vadizozo --load=my\\ image.com"),
        ("vadizozo -- -d", "vadizozo -- -dash.com"),
        ("vadizozo --lo", "vadizozo --load"),
        ("vadizozo x==", "vadizozo x==y.com"),  # a run of word breaks
        ("vadizozo co:", "vadizozo co:lon.com"),
        ("vadizozo d=", "vadizozo d=x/"),  # a directory: its slash, no blank
        ("vadizozo d=x/i", "vadizozo d=x/inner.com"),
        ("vadizozo end=", "vadizozo end="),  # complete as it is: no slash
        ('vadizozo "x -- y" --fo', 'vadizozo "x -- y" --force'),  # a quoted --
    ]
    pane = shell()
    try:
        for typed, want in cases:
            pane.type(typed)
            pane.keys("Tab")
            pane.wait(f"{typed!r} gives {want!r}", lambda: last_line(pane) == "$ " + want)
            assert not any("bash:" in row for row in pane.lines()), "\n".join(pane.lines())
            pane.keys("C-u")
            pane.wait("an empty line", lambda: last_line(pane) == "$")
    finally:
        close(pane)


if __name__ == "__main__":
    run_tests([test_setting_name_then_its_words, test_words_without_a_common_start_listed_at_once,
               test_file_name_with_a_blank_is_one_word, test_equals_signs_and_the_end_of_options])
