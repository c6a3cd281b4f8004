#!/usr/bin/env bash
# Builds the unit tests with -m32 in BUILD and runs them; skips, saying
# why, where a 32-bit program cannot be linked here (no g++-multilib).
#   test_32.sh BUILD
set -euo pipefail
build=$1
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return 0; }' > "$probe/m.cpp"
if ! g++ -m32 "$probe/m.cpp" -o "$probe/m" 2>/dev/null; then
  echo "skip: test-32: g++ -m32 cannot link here (install g++-multilib)"
  exit 0
fi
cmake -S . -B "$build" -G Ninja -DVADIZOZO_UNIT32=ON -DVADIZOZO_WERROR=ON \
      -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_C_FLAGS=-m32 >/dev/null
cmake --build "$build" --target vadizozo_tests32
"$build/vadizozo_tests32" --gtest_brief=1
# The 32-bit program on a file dated 2040, past the 32-bit time_t.
if ! cmake --build "$build" --target vadizozo32 >/dev/null 2>&1; then
  echo "skip: test-32: no 32-bit program (the 32-bit ncursesw, lib32ncurses-dev, is missing)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$probe" "$work"' EXIT
cmake -S . -B "$build/sample" -G Ninja >/dev/null && cmake --build "$build/sample" --target sample_image >/dev/null
cp "$build/sample/VOXAM.COM" "$work/VOXAM.COM"
touch -d 2040-06-01 "$work/VOXAM.COM"
"$build/vadizozo32" --print "$work/VOXAM.COM" | grep -qx 'beep=on' || { echo "FAIL: test-32: --print of a file dated 2040"; exit 1; }
"$build/vadizozo32" --set beep=off "$work/VOXAM.COM" || { echo "FAIL: test-32: --set on a file dated 2040"; exit 1; }
"$build/vadizozo32" --print "$work/VOXAM.COM" | grep -qx 'beep=off' || { echo "FAIL: test-32: the change was not saved"; exit 1; }
echo "test-32: the 32-bit program reads and saves a file dated 2040"
# The duration set by name: the tenths saved and read back as the form
# shows the text, as on x86-64.
for row in "0.35 003 0.3" "1.45 015 1.5" "2.55 025 2.5" "0.15 002 0.2"; do
  read -r typed tenths shown <<< "$row"
  "$build/vadizozo32" --set "beep_duration=$typed" "$work/VOXAM.COM"
  saved=$(dd if="$work/VOXAM.COM" bs=1 skip=204 count=3 status=none)
  [ "$saved" = "$tenths" ] || { echo "FAIL: test-32: beep_duration=$typed saved as $saved, not $tenths"; exit 1; }
  "$build/vadizozo32" --print "$work/VOXAM.COM" | grep -qx "beep_duration=$shown" ||
    { echo "FAIL: test-32: beep_duration=$typed does not read back as $shown"; exit 1; }
done
echo "test-32: the 32-bit program saves the durations 0.35, 1.45, 2.55 and 0.15 as shown"
