#!/bin/sh
# Line and branch coverage of the unit and end-to-end tests over src/:
# a GCC build of its own with --coverage (Debug, -O0), its ctest run, then
# gcovr. The fuzz targets are clang builds and are not counted. Not part of
# `make test`; takes as long as a build and one ctest run.
# gcov writes a process's counts when it calls exit(): what a process runs
# just before it ends by a signal or _Exit (the crash and ending-signal
# paths) is shown as never run, though the end-to-end tests run it.
#
#   tools/coverage.sh [TREE [BUILD]]    TREE defaults to ., BUILD to build-cov
#
# Writes BUILD/coverage/{summary,lines,branches}.txt and files.csv and prints
# the summary and the ten files with the most lines never run. Exits with
# ctest's status, so a failing test is not hidden behind a figure.
set -eu
tree=${1:-.}
build=${2:-build-cov}
jobs=${COVERAGE_JOBS:-8}    # compilers at once: the machine is shared

if ! command -v gcovr >/dev/null 2>&1; then
  echo "coverage.sh: gcovr is missing (apt-get install gcovr)" >&2
  exit 2
fi
cd "$tree"
start=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ \
      -DCMAKE_CXX_FLAGS="--coverage -O0" -DCMAKE_EXE_LINKER_FLAGS="--coverage" \
      -DCMAKE_SHARED_LINKER_FLAGS="--coverage" >/dev/null
cmake --build "$build" -j "$jobs"
built=$(date +%s)

# Counts of an earlier run would add to this one's.
find "$build" -name '*.gcda' -delete
status=0
ctest --test-dir "$build" -j6 --output-on-failure || status=$?
tested=$(date +%s)

out=$build/coverage
mkdir -p "$out"
# Some runs cannot write their counts whole: one under `ulimit -f`, one
# killed while it writes them at its exit. A counts file then holds part of
# a run, gcov derives a negative branch count from it, and gcovr cannot
# read that line: such lines are left out and counted here.
gcovr -r . "$build" --filter src/ -j "$jobs" --gcov-ignore-parse-errors \
      --json "$out/coverage.json" 2>"$out/gcovr.log"
gcovr -r . -a "$out/coverage.json" --txt "$out/lines.txt" --csv "$out/files.csv" \
      --print-summary >"$out/summary.txt"
gcovr -r . -a "$out/coverage.json" -b --txt "$out/branches.txt"
cat "$out/summary.txt"
echo "gcov lines left unread: $(grep -c 'Unrecognized GCOV output' "$out/gcovr.log" || true)"
echo "Most lines never run (file, lines run/total, branches taken/total):"
# files.csv: filename,line_total,line_covered,line_percent,branch_total,branch_covered,...
tail -n +2 "$out/files.csv" |
  awk -F, '{ printf "%d %s %d/%d %d/%d\n", $2 - $3, $1, $3, $2, $6, $5 }' |
  sort -k1,1nr | head -n 10
echo "build $((built - start)) s, ctest $((tested - built)) s, gcovr $(($(date +%s) - tested)) s"
exit "$status"
