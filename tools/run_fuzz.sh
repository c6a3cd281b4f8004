#!/usr/bin/env bash
# Runs each fuzz target for SECONDS on its committed seeds and a work corpus
# in BUILD/corpus, and prints one line of figures per target. A finding
# fails the run and shows the target's log. The targets' own messages (the
# refusal of a long image) are dropped with -close_fd_mask=2.
#   run_fuzz.sh BUILD SECONDS
set -euo pipefail
build=$1 seconds=$2
for target in fuzz_image fuzz_editor fuzz_loop fuzz_set fuzz_keys; do
  work="$build/corpus/$target"
  log="$build/$target.log"
  mkdir -p "$work"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
       -print_final_stats=1 -close_fd_mask=2 -artifact_prefix="$build/$target-" \
       "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $target found a fault; the input is in $build/$target-*" >&2
    exit 1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "fuzz: $target: $execs runs in ${seconds}s ($rate/s), corpus $(ls "$work" | wc -l) files, no findings"
done
