#!/usr/bin/env python3
"""Mutation run: plants each mutant of tools/mutants.py in a scratch copy of
the tree, builds the program and the unit tests, runs the tests that concern
the mutated file and prints the kill ratio per file.

    tools/mutate.py [--workers N] [--only FILE ...] [--name SUBSTRING] [--resume LOG]

A mutant is killed when a test fails (or times out), survives when all pass,
and is counted apart when it does not compile. Each worker is a copy of the
tree in /tmp/vadizozo-mutants/wN with a build of its own, so a mutant costs
one file's compile and the links; the unit tests run first and the
end-to-end tests only for a mutant they let through. Before any mutant, each
worker runs its tests once unmutated: a test that fails there would kill
every mutant, and the run stops. Not part of `make test`.
"""
import argparse
import os
import pathlib
import queue
import shutil
import subprocess
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
import mutants as table  # noqa: E402

SCRATCH = pathlib.Path(os.environ.get("VADIZOZO_MUTANTS_DIR", "/tmp/vadizozo-mutants"))
SKIPPED_DIRS = {".git", "build", "build-fuzz", "build-32", "build-package"}
# Only the plain program's end-to-end runs: the sanitized twin runs the same
# scripts, and the package, man page and completion tests read no core code.
EXCLUDE = r"vadizozo_asan|^package\.|^man_page\.|^install\.|^completion\.|sample_image|link_names"
TIMEOUT = 90


def sync_tree(dest):
    """Copies the tree's files into dest where they differ (a file unchanged
    keeps its time stamp, so the build there stays up to date)."""
    for dirpath, dirnames, filenames in os.walk(ROOT):
        rel = pathlib.Path(dirpath).relative_to(ROOT)
        dirnames[:] = [d for d in dirnames if not (rel == pathlib.Path(".") and d in SKIPPED_DIRS)]
        (dest / rel).mkdir(parents=True, exist_ok=True)
        for f in filenames:
            src, dst = pathlib.Path(dirpath) / f, dest / rel / f
            if src.is_symlink():
                continue
            data = src.read_bytes()
            if not dst.exists() or dst.read_bytes() != data:
                dst.write_bytes(data)
                shutil.copymode(src, dst)
    drop_stale(dest)


def drop_stale(dest):
    """Removes the files of dest the tree no longer has (a file moved to
    another folder would otherwise be built, and checked, twice)."""
    for dirpath, dirnames, filenames in os.walk(dest):
        rel = pathlib.Path(dirpath).relative_to(dest)
        dirnames[:] = [d for d in dirnames
                       if not (rel == pathlib.Path(".") and d in SKIPPED_DIRS | {"build"})]
        for f in filenames:
            if not (ROOT / rel / f).exists():
                (pathlib.Path(dirpath) / f).unlink()


def run(cmd, cwd, timeout=None):
    try:
        p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout)
        return p.returncode, p.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return -1, "timeout"


# Compilers at once over all workers: the machine is shared, and a
# mutant of a header rebuilds most of the tree in each worker.
COMPILERS = 8


def build(tree, jobs):
    rc, out = run(["cmake", "--build", "build", "-j", str(jobs), "--target", "vadizozo",
                   "vadizozo_tests", "sample_image", "no_utf8_locale"], tree)
    return rc == 0, out


def ctest(tree, regex, jobs):
    """Runs the tests the regex names, to the first failure: (all passed, output)."""
    cmd = ["ctest", "--test-dir", "build", "-j", str(jobs), "--timeout", str(TIMEOUT),
           "--stop-on-failure", "-R", regex,
           "-E", EXCLUDE + ("" if regex.startswith(r"^e2e\.") else r"|^e2e\.")]
    rc, out = run(cmd, tree, timeout=TIMEOUT * 4)
    if "No tests were found" in out:
        sys.exit(f"no test matches {regex}")
    return rc == 0, out


def tests_pass(tree, regexes, jobs):
    """The unit tests first, the end-to-end tests only where they all pass."""
    for regex in regexes:
        if regex:
            ok, out = ctest(tree, regex, jobs)
            if not ok:
                return False, out
    return True, ""


def prepare(worker):
    tree = SCRATCH / f"w{worker}"
    tree.mkdir(parents=True, exist_ok=True)
    sync_tree(tree)
    if not (tree / "build" / "build.ninja").exists():
        rc, out = run(["cmake", "-S", ".", "-B", "build", "-G", "Ninja"], tree)
        if rc != 0:
            sys.exit(f"configure failed in {tree}:\n{out}")
    ok, out = build(tree, COMPILERS)
    if not ok:
        sys.exit(f"the unmutated tree does not build in {tree}:\n{out[-3000:]}")
    return tree


ORIGINAL = {}  # each file as the run began: the tree may be edited meanwhile


def apply(tree, m, mutate):
    text = ORIGINAL.setdefault(m.file, (ROOT / m.file).read_text())
    (tree / m.file).write_text(text.replace(m.old, m.new, 1) if mutate else text)


def check_table(mutants):
    bad = []
    for m in mutants:
        text = ORIGINAL[m.file]
        n = text.count(m.old)
        if n != 1:
            bad.append(f"{m.file}: {m.name}: old text found {n} times")
        if m.file not in table.TESTS:
            bad.append(f"{m.file}: no test regex")
    return bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--workers", type=int, default=4, help=f"at most {COMPILERS}")
    ap.add_argument("--jobs", type=int, default=3, help="ctest -j per worker")
    ap.add_argument("--only", nargs="*", help="files to mutate (default: all of the table)")
    ap.add_argument("--skip", nargs="*", default=[], help="files to leave out")
    ap.add_argument("--name", help="only mutants whose name holds this")
    ap.add_argument("--log", default=str(SCRATCH / "run.log"))
    ap.add_argument("--resume", help="a log of an earlier run: its verdicts are taken, not measured again")
    args = ap.parse_args()
    args.workers = max(1, min(args.workers, COMPILERS))

    mutants = [m for m in table.MUTANTS
               if (not args.only or m.file in args.only) and m.file not in args.skip
               and (not args.name or args.name in m.name)]
    for m in mutants:
        ORIGINAL.setdefault(m.file, (ROOT / m.file).read_text())
    bad = check_table(mutants)
    if bad:
        sys.exit("\n".join(bad))
    files = sorted({m.file for m in mutants})
    SCRATCH.mkdir(parents=True, exist_ok=True)
    print(f"{len(mutants)} mutants over {len(files)} files, {args.workers} workers", flush=True)

    trees = [prepare(w) for w in range(args.workers)]  # one at a time, all compilers each
    # the unmutated tree passes every test set once, or nothing is measured
    for regexes in sorted({table.TESTS[f] for f in files}):
        ok, out = tests_pass(trees[0], regexes, args.jobs * args.workers)
        if not ok:
            sys.exit(f"unmutated tests fail for {regexes}:\n{out[-4000:]}")
    print("unmutated: all test sets pass", flush=True)

    results = {}
    if args.resume:  # a verdict per line: verdict, file, name, detail
        done = {}
        for line in open(args.resume):
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 3:
                done[(parts[1], parts[2])] = parts[0]
        for m in mutants:
            if (m.file, m.name) in done:
                results[m] = done[(m.file, m.name)]
    work = queue.Queue()
    for m in mutants:
        if m not in results:
            work.put(m)
    lock = threading.Lock()
    log = open(args.log, "w")
    for m, v in results.items():  # the verdicts taken over stay in the new log
        log.write(f"{v}\t{m.file}\t{m.name}\tfrom {args.resume}\n")
    started = time.time()

    def worker(tree):
        while True:
            try:
                m = work.get_nowait()
            except queue.Empty:
                return
            apply(tree, m, True)
            compiled, out = build(tree, max(1, COMPILERS // args.workers))
            if not compiled:
                verdict, detail = "no-compile", out[-400:]
            else:
                passed, detail = tests_pass(tree, table.TESTS[m.file], args.jobs)
                verdict = "survived" if passed else "killed"
                killed_by = [ln.strip() for ln in detail.splitlines() if "***" in ln or "(Failed)" in ln
                             or "(Timeout)" in ln or "Exception" in ln]
                detail = "; ".join(killed_by[:3])
            apply(tree, m, False)
            with lock:
                results[m] = verdict
                print(f"[{len(results):3}/{len(mutants)}] {verdict:10} {m.file}: {m.name}"
                      + (f"   {detail}" if verdict == "killed" else ""), flush=True)
                log.write(f"{verdict}\t{m.file}\t{m.name}\t{detail}\n")
                log.flush()

    threads = [threading.Thread(target=worker, args=(t,)) for t in trees]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for t in trees:  # the workers' builds back to the unmutated tree
        build(t, COMPILERS)

    print(f"\n{time.time() - started:.0f} s\n")
    print(f"{'file':40} {'killed':>6} {'compiled':>8} {'ratio':>6} {'no compile':>10}")
    for f in files:
        mine = [v for m, v in results.items() if m.file == f]
        killed, compiled = mine.count("killed"), len(mine) - mine.count("no-compile")
        ratio = f"{100 * killed / compiled:.0f} %" if compiled else "-"
        print(f"{f:40} {killed:6} {compiled:8} {ratio:>6} {mine.count('no-compile'):10}")
    print("\nsurvivors:")
    for m in mutants:
        if results.get(m) == "survived":
            print(f"  {m.file}: {m.name}")


if __name__ == "__main__":
    main()
