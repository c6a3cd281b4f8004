#!/usr/bin/env bash
# Runs each fuzz target for SECONDS on its committed seeds and a work corpus
# in BUILD/corpus, all at once (each is one process on a core of its own),
# and prints one line of figures per target. A finding fails the run and
# shows the target's log, with the message of the invariant it broke.
#   run_fuzz.sh BUILD SECONDS
set -euo pipefail
build=$1 seconds=$2
targets=(fuzz_image fuzz_editor fuzz_loop fuzz_set fuzz_keys)

# run_one TARGET: its whole run, the log in BUILD/TARGET.log
run_one() {
  local work="$build/corpus/$1"
  mkdir -p "$work"
  "$build/fuzz/$1" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$build/$1-" \
    "$work" "fuzz/corpus/$1" >"$build/$1.log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
  run_one "$target" &
  pids+=($!)
done
found=0
for k in "${!targets[@]}"; do
  target=${targets[k]} log="$build/${targets[k]}.log"
  if ! wait "${pids[k]}"; then
    tail -n 40 "$log"
    echo "fuzz: $target found a fault; the input is in $build/$target-*" >&2
    found=1
    continue
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "fuzz: $target: $execs runs in ${seconds}s ($rate/s), corpus $(ls "$build/corpus/$target" | wc -l) files, no findings"
done
exit $found
