#!/bin/sh
# The .deb that `make package` builds: it holds the program, the man page
# and the docs, and the program in it prints the project's version.
#   package_test.sh BUILD_DIR VERSION
set -eu
build=$1 version=$2
if ! command -v cpack >/dev/null || ! command -v dpkg-deb >/dev/null; then
  echo "skip: cpack or dpkg-deb is not installed"; echo "0 passed, 0 failed, 1 skipped"; exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null)
deb=$(ls "$work"/*.deb)
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/vadizozo ./usr/share/man/man1/vadizozo.1 ./usr/share/doc/vadizozo/README.md \
         ./usr/share/doc/vadizozo/LICENSE; do
  echo "$contents" | grep -q " $f\$" || { echo "FAIL: $f is not in the package"; exit 1; }
done
dpkg-deb --field "$deb" Package Version Depends Maintainer | grep -q "^Depends: .*libncursesw6" ||
  { echo "FAIL: no dependency on the ncursesw runtime"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
got=$("$work/root/usr/bin/vadizozo" --version | head -n 1)
[ "$got" = "vadizozo $version" ] || { echo "FAIL: --version printed '$got'"; exit 1; }
echo "1 passed, 0 failed"
