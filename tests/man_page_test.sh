#!/bin/sh
# The man page is clean for both formatters people read it with.
#   man_page_test.sh PAGE
set -u
page=$1 failed=0 ran=0
if command -v mandoc >/dev/null; then
  ran=$((ran + 1))
  out=$(mandoc -Tlint -W warning "$page" 2>&1) || true
  [ -z "$out" ] || { echo "FAIL mandoc -Tlint: $out"; failed=$((failed + 1)); }
else
  echo "skip: mandoc is not installed"
fi
if command -v groff >/dev/null; then
  ran=$((ran + 1))
  out=$(groff -man -ww -z "$page" 2>&1) || true
  [ -z "$out" ] || { echo "FAIL groff -ww: $out"; failed=$((failed + 1)); }
else
  echo "skip: groff is not installed"
fi
echo "$((ran - failed)) passed, $failed failed"
[ "$ran" -gt 0 ] || exit 77  # ctest's skip status: nothing could be checked
[ "$failed" = 0 ]
