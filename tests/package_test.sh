#!/bin/sh
# The .deb of `make package`, checked as a distribution checks it: what it
# holds, dependencies with the versions the binary needs, a stripped and
# hardened binary built with Debian's flags, a clean man page, and lintian
# without a tag to report.
#   package_test.sh SOURCE_DIR VERSION
set -eu
src=$1 version=$2
for tool in cpack dpkg-deb readelf nm; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
(cd "$src" && tools/make_package.sh "$work/build") >/dev/null
deb=$(ls "$work"/build/*.deb)
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/vadizozo ./usr/share/man/man1/vadizozo.1.gz ./usr/share/doc/vadizozo/README.md \
         ./usr/share/doc/vadizozo/copyright ./usr/share/doc/vadizozo/changelog.gz \
         ./usr/share/bash-completion/completions/vadizozo; do
  echo "$contents" | grep -q " $f\$" || fail "$f is not in the package"
done
dpkg-deb --field "$deb" Depends | grep -q "libc6 (>= 2\.[0-9]*)" || fail "no versioned libc6"
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin/vadizozo
got=$("$bin" --version | head -n 1)
[ "$got" = "vadizozo $version" ] || fail "--version printed '$got'"
! readelf -S "$bin" | grep -q -e '\.debug' -e '\.comment' || fail "debug sections or notes left"
readelf -d "$bin" | grep -q 'BIND_NOW' || fail "not linked with -z now"
readelf -l "$bin" | grep -q 'GNU_RELRO' || fail "no RELRO"
readelf -h "$bin" | grep -q 'DYN (Position-Independent' || fail "not a PIE"
nm -D "$bin" | grep -q '__stack_chk_fail' || fail "no stack protector"
grep -q '_FORTIFY_SOURCE=2' "$work/build/compile_commands.json" || fail "not built with FORTIFY"
if command -v mandoc >/dev/null; then
  out=$(zcat "$work/root/usr/share/man/man1/vadizozo.1.gz" | mandoc -Tlint -W warning 2>&1) || true
  [ -z "$out" ] || fail "mandoc -Tlint: $out"
else
  echo "skip: the compressed man page unlinted: mandoc is not installed"
fi
if command -v lintian >/dev/null; then
  tags=$(lintian -I -E --pedantic "$deb" 2>/dev/null | grep -v '^N:' || true)
  [ -z "$tags" ] || fail "lintian: $tags"
else
  echo "skip: lintian is not installed"
fi
echo "1 passed, 0 failed"
