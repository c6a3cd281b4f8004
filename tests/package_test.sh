#!/bin/bash
# The .deb of `make package`, checked as a distribution checks it.
#   package_test.sh SOURCE_DIR VERSION
#     built twice, in two clones under umask 0002 and 0022, in two time
#     zones, the second in a directory whose name has a blank and its build
#     tree outside the clone: the same bytes; what it holds, dependencies with the versions
#     the binary needs, a stripped and hardened binary built with Debian's
#     flags, a clean man page, and lintian without a tag to report
#   package_test.sh SOURCE_DIR VERSION missing-tools
#     without one of the tools a Debian build needs, `make package` stops
#     and names the package to install
set -u
src=$(realpath "$1") version=$2 mode=${3:-build}
fail() { echo "FAIL: $*"; exit 1; }

if [ "$mode" = missing-tools ]; then
  # variable package: a tool made unavailable, and where it comes from
  for case in "DPKG_SHLIBDEPS dpkg-dev" "DPKG_BUILDFLAGS dpkg-dev" \
              "DPKG_PARSECHANGELOG dpkg-dev" "FILE_TOOL file"; do
    var=${case% *} package=${case#* }
    work=$(mktemp -d)
    out=$(env "$var=/nonexistent/tool" make -s -C "$src" package PACKAGE_BUILD="$work/build" 2>&1)
    status=$?
    [ $status -ne 0 ] || fail "$var missing: make package ended with 0"
    grep -q -w -e "$package" <<< "$out" || fail "$var missing: the message names no $package: $out"
    ! ls "$work"/build/*.deb >/dev/null 2>&1 || fail "$var missing: a .deb was built"
    rm -rf "$work"
  done
  echo "ok: make package stops and names dpkg-dev or file"
  exit 0
fi

for tool in git make cpack dpkg-deb readelf nm dpkg-shlibdeps dpkg-buildflags file; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "skip: $src is not a git clone"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tree as it stands (uncommitted changes of tracked files included).
commit=$(git -C "$src" stash create)
commit=${commit:-HEAD}
# clone_and_package DIR UMASK TZ TREE: a clone made and packaged under that
# umask, in the build tree TREE (relative to the clone, or absolute)
clone_and_package() (
  umask "$2"
  git clone -q --no-checkout "$src" "$1" && git -C "$1" checkout -q "$commit" &&
    cd "$1" && TZ=$3 make package PACKAGE_BUILD="$4" >"$1.log" 2>&1
)
b_dir="$work/with blank/b" b_tree="$work/outside tree"
clone_and_package "$work/a" 0002 Pacific/Kiritimati build-package & a=$!
clone_and_package "$b_dir" 0022 America/Adak "$b_tree" & b=$!
wait $a || fail "make package under umask 0002: $(cat "$work/a.log")"
wait $b || fail "make package under umask 0022: $(cat "$b_dir.log")"
deb=$(ls "$work"/a/build-package/*.deb) deb_b=$(ls "$b_tree"/*.deb)
sha256sum "$deb" "$deb_b" | sed "s|$work/||"
cmp "$deb" "$deb_b" || fail "two builds of one commit differ"
cp "$deb_b" "$work/b.deb" && deb_b=$work/b.deb  # kept: b's build dir is used again below

contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/vadizozo ./usr/share/man/man1/vadizozo.1.gz ./usr/share/doc/vadizozo/README.md \
         ./usr/share/doc/vadizozo/REFERENCE.md ./usr/share/doc/vadizozo/examples/VOXAM.COM \
         ./usr/share/doc/vadizozo/copyright ./usr/share/doc/vadizozo/changelog.gz \
         ./usr/share/bash-completion/completions/vadizozo; do
  grep -q " $f\$" <<< "$contents" || fail "$f is not in the package"
done
# 0755 directories and the program, 0644 everything else
odd=$(grep -v -e '^drwxr-xr-x root/root ' -e '^-rw-r--r-- root/root ' <<< "$contents" |
      grep -v '^-rwxr-xr-x root/root .* ./usr/bin/vadizozo$')
[ -z "$odd" ] || fail "modes or owners: $odd"
# every time stamp the newest changelog entry's, when none is given
stamp=$(date -u -d "@$(dpkg-parsechangelog -l "$src/doc/changelog" -STimestamp)" '+%Y-%m-%d %H:%M')
grep -v -q -F " $stamp " <<< "$contents" && fail "a time stamp is not $stamp: $contents"
dpkg-deb --field "$deb" Depends | grep -q "libc6 (>= 2\.[0-9]*)" || fail "no versioned libc6"
for wanted in bash-completion mtools; do  # tab completion; --disk's reading and writing
  dpkg-deb --field "$deb" Recommends | grep -q -w "$wanted" || fail "$wanted not recommended"
done
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin/vadizozo
got=$("$bin" --version | head -n 1)
[ "$got" = "vadizozo $version" ] || fail "--version printed '$got'"
# the example is an image the program takes, without a warning
out=$("$bin" --print "$work/root/usr/share/doc/vadizozo/examples/VOXAM.COM" 2>&1) ||
  fail "--print of the example: $out"
[ "$(wc -l <<< "$out")" = 13 ] || fail "--print of the example: $out"
! readelf -S "$bin" | grep -q -e '\.debug' -e '\.comment' || fail "debug sections or notes left"
bash "$src/tests/needed_test.sh" "$bin" >/dev/null || fail "$(bash "$src/tests/needed_test.sh" "$bin" | grep FAIL)"
readelf -d "$bin" | grep -q 'BIND_NOW' || fail "not linked with -z now"
readelf -l "$bin" | grep -q 'GNU_RELRO' || fail "no RELRO"
readelf -h "$bin" | grep -q 'DYN (Position-Independent' || fail "not a PIE"
nm -D "$bin" | grep -q '__stack_chk_fail' || fail "no stack protector"
grep -q '_FORTIFY_SOURCE=2' "$work/a/build-package/compile_commands.json" || fail "not built with FORTIFY"
! grep -r -q -F -e "$work" "$work/root" || fail "the build path is in the package: $(grep -r -l -F "$work" "$work/root")"
# a date already given is kept
(cd "$b_dir" && SOURCE_DATE_EPOCH=1700000000 make package PACKAGE_BUILD="$b_tree" >/dev/null 2>&1) ||
  fail "make package with SOURCE_DATE_EPOCH set"
dpkg-deb --contents "$b_tree"/*.deb | grep -v -q ' 2023-11-14 22:13 ' &&
  fail "SOURCE_DATE_EPOCH not kept"
if command -v mandoc >/dev/null; then
  out=$(zcat "$work/root/usr/share/man/man1/vadizozo.1.gz" | mandoc -Tlint -W warning 2>&1) || true
  [ -z "$out" ] || fail "mandoc -Tlint: $out"
else
  echo "skip: the compressed man page unlinted: mandoc is not installed"
fi
if command -v lintian >/dev/null; then
  for d in "$deb" "$deb_b"; do
    tags=$(lintian -I -E --pedantic "$d" 2>/dev/null | grep -v '^N:')
    [ -z "$tags" ] || fail "lintian: $tags"
  done
  echo "lintian -I -E --pedantic: nothing to report on either"
else
  echo "skip: lintian is not installed"
fi
echo "ok: the package"
