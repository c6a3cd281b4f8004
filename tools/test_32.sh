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
