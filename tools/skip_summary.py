"""Lists every check that the last ctest run skipped, with its reason, from
ctest's own log: whole tests that ended with the skip status, the `skip`
lines of the end-to-end and shell tests, and GoogleTest's GTEST_SKIP
messages. Prints nothing when nothing was skipped.

usage: skip_summary.py BUILD_DIR
"""
import os
import re
import sys

log = os.path.join(sys.argv[1], "Testing", "Temporary", "LastTest.log")
if not os.path.exists(log):
    sys.exit(0)
skipped, test, after_skipped = [], None, False
with open(log, errors="replace") as f:
    for line in f:
        line = line.rstrip("\n")
        m = re.match(r"\d+/\d+ Testing: (.+)", line)
        if m:
            test, after_skipped = m.group(1), False
        elif after_skipped and line.strip():
            skipped.append((test, line.strip()))  # GTEST_SKIP's message
            after_skipped = False
        elif re.search(r": Skipped$", line):
            after_skipped = True
        elif line.startswith("skip"):
            skipped.append((test, re.sub(r"^skip:? ?", "", line)))
if skipped:
    print(f"\nSkipped checks ({len(skipped)}), from {log}:")
    for test, why in skipped:
        print(f"  {test}: {why}")
