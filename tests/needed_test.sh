#!/usr/bin/env bash
# The program loads only what it uses: ncursesw, tinfo and libc. The C++
# runtime (libstdc++, libm, libgcc_s) comes in with a single call that may
# throw, and costs a third more memory at every start; linking it in
# statically instead hides it, so its throw helpers count as well.
# usage: needed_test.sh PROGRAM
set -u
bin=$1
command -v readelf >/dev/null || { echo "skip: readelf is not installed (binutils)"; exit 77; }
allowed=" libncursesw.so.6 libtinfo.so.6 libc.so.6 "
status=0
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "FAIL readelf shows no NEEDED entry of $bin"; exit 1; }
for lib in $needed; do
  case $allowed in
    *" $lib "*) echo "ok $lib" ;;
    *) echo "FAIL $bin needs $lib"; status=1 ;;
  esac
done
# A runtime linked in statically defines its throw helpers in the program.
if nm "$bin" 2>/dev/null | grep -m 3 -E ' [TtWw] (__cxa_throw|_ZSt[0-9]+__throw_)'; then
  echo "FAIL $bin carries the C++ runtime's throw helpers"
  status=1
fi
exit $status
