#!/usr/bin/env bash
# Plants each fault of the table below in a scratch copy of this tree, one
# at a time, builds the fuzz target that should find it and runs it from the
# committed corpus (fuzz/corpus) for at most SECONDS; prints the seconds to
# its finding, or that it found none. With --unit the unit tests run against
# each fault as well and their failures are counted. The tree itself is
# never changed. Not part of make test: it takes minutes.
#   plant_faults.sh [--unit] [SECONDS]     (SECONDS: 90)
# PLANT_ONLY=TARGET plants only the faults of that target.
set -euo pipefail
unit=0
if [[ ${1-} == --unit ]]; then unit=1; shift; fi
seconds=${1:-90}
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/plant-faults.XXXXXX")
trap '[[ -n ${PLANT_KEEP-} ]] || rm -rf "$scratch"' EXIT

# name ^ file ^ text ^ planted text ^ target
faults=(
  "beep saved as 64^src/image/settings.cpp^low_byte(from.beep * 65)^low_byte(from.beep * 64)^fuzz_image"
  "exponent's minus not read^src/image/number_text.cpp^(text[e] == '-' || text[e] == '+')^(text[e] == '+')^fuzz_image"
  "Ins does nothing^src/form/editor.cpp^case scan_ins: f.mod = static_cast<std::int16_t>(3 - f.mod); break;^case scan_ins: break;^fuzz_editor"
  "End goes to 0^src/form/editor.cpp^case scan_end: move_to(f, end_position(f)); break;^case scan_end: move_to(f, 0); break;^fuzz_editor"
  "M after F10 gives 69^src/form/command_loop.cpp^if (fn_key == r.from) fn_key = r.to;^if (fn_key == r.from && r.from != 69) fn_key = r.to;^fuzz_loop"
  "freq1=200 refused^src/cli/setting_text.cpp^if (!(v >= o.number.min && v <= o.number.max)) {^if (!(v > o.number.min && v <= o.number.max)) {^fuzz_set"
  "ESC [ H read as End^src/terminal/terminal_keys.cpp^case 'H': return nav_key(home, mods);^case 'H': return nav_key(end, mods);^fuzz_keys"
  "a paste never typed in an edit^src/terminal/terminal_keys.cpp^state.inside == Inside::paste && in[0] >= 0x20 && in[0] < 0x7F^state.inside == Inside::paste && in[0] >= 0x20 && in[0] < 0x20^fuzz_keys"
)

# The tree as it stands, tracked and new files, without its build trees.
(cd "$here" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$here" && tar --null -T - -cf -) | tar -xf - -C "$scratch"
cd "$scratch"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DVADIZOZO_FUZZ=ON \
      -DVADIZOZO_TESTS=OFF >/dev/null
if ((unit)); then cmake -S . -B build -G Ninja >/dev/null; fi

# replace FILE FROM TO: exactly one occurrence, or the table is stale.
replace() {
  python3 - "$@" <<'EOF'
import sys
path, old, new = sys.argv[1:]
text = open(path).read()
if text.count(old) != 1:
    sys.exit(f"plant_faults: {path}: {old!r} found {text.count(old)} times")
open(path, "w").write(text.replace(old, new))
EOF
}

# unit_failures: how many unit tests fail against the planted fault, and
# the first of them.
unit_failures() {
  cmake --build build --target vadizozo_tests >/dev/null
  (cd build/tests && ./vadizozo_tests --gtest_brief=1 2>&1 || true) |
    awk '/^\[  FAILED  \] [a-z_0-9]+\.[a-z_0-9]+/ { if (!n++) first = $4 }
         END { printf "%d%s", n, n ? " (" first ")" : "" }'
}

status=0
printf '%-32s %-12s %s\n' fault target "seconds to the finding"
for row in "${faults[@]}"; do
  IFS='^' read -r name file from to target <<<"$row"
  if [[ -n ${PLANT_ONLY-} && $target != "$PLANT_ONLY" ]]; then continue; fi
  cp "$file" "$file.orig"
  replace "$file" "$from" "$to"
  cmake --build build-fuzz --target "$target" >/dev/null
  work=$(mktemp -d "$scratch/work.XXXXXX")
  start=$(date +%s.%N)
  if "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
       -artifact_prefix="$work/" "$work" "fuzz/corpus/$target" >"$work.log" 2>&1; then
    result="none in ${seconds} s"
    status=1
  else
    result=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
    result+=" ($(grep -m1 -o 'invariant broken: .*' "$work.log" | cut -c1-60 || echo crash))"
  fi
  if ((unit)); then result+="; unit tests failed: $(unit_failures)"; fi
  printf '%-32s %-12s %s\n' "$name" "$target" "$result"
  mv "$file.orig" "$file"
  touch "$file"  # newer than the planted build, so the next one is rebuilt
done
exit $status
