#!/usr/bin/env bash
# Builds the .deb in BUILD as Debian builds a package: Release, with every
# hardening feature dpkg-buildflags gives (FORTIFY, stack protector,
# relro and now, PIE), the docs laid out for a package, the binary
# stripped, the dependencies computed by dpkg-shlibdeps. Two builds of one
# commit give the same bytes, wherever and by whomever they are made.
#   make_package.sh BUILD
# The tools may be named by DPKG_BUILDFLAGS, DPKG_SHLIBDEPS,
# DPKG_PARSECHANGELOG and FILE_TOOL; without one of them nothing is built.
set -euo pipefail
build=$1
cd "$(dirname "$0")/.."

# tool package: each tool the build needs and the package that has it
tools=(
  "${DPKG_BUILDFLAGS:-dpkg-buildflags} dpkg-dev"
  "${DPKG_SHLIBDEPS:-dpkg-shlibdeps} dpkg-dev"
  "${DPKG_PARSECHANGELOG:-dpkg-parsechangelog} dpkg-dev"
  "${FILE_TOOL:-file} file"
)
missing=()
for entry in "${tools[@]}"; do
  command -v "${entry% *}" >/dev/null || missing+=("${entry% *} (package ${entry##* })")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "make package: not found: ${missing[*]}." >&2
  echo "  Without them the package would lack its dependencies or its hardening." >&2
  echo "  Install them: apt-get install -y --no-install-recommends dpkg-dev file" >&2
  exit 1
fi
path_of() { command -v "$1"; }

# Modes and times that do not depend on the user or the clock: 0755
# directories and programs, 0644 files; every time stamp the date of the
# newest changelog entry unless one is given.
umask 0022
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$("${DPKG_PARSECHANGELOG:-dpkg-parsechangelog}" -l doc/changelog -STimestamp)}
export TZ=UTC LC_ALL=C
# -ffile-prefix-map=<here>=. among the flags: no path of this clone reaches
# the binary, its debug data or its build-id.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all "${DPKG_BUILDFLAGS:-dpkg-buildflags}" --export=sh)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVADIZOZO_TESTS=OFF \
      -DVADIZOZO_PACKAGE=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      -DCMAKE_CXX_FLAGS="${CPPFLAGS:-} ${CXXFLAGS:-}" \
      -DCMAKE_EXE_LINKER_FLAGS="${LDFLAGS:-}" >/dev/null
cmake --build "$build" --target vadizozo completion package_docs example_image >/dev/null
(cd "$build" && cpack -G DEB \
   -D SHLIBDEPS_EXECUTABLE="$(path_of "${DPKG_SHLIBDEPS:-dpkg-shlibdeps}")" \
   -D FILE_EXECUTABLE="$(path_of "${FILE_TOOL:-file}")" >/dev/null)
ls "$build"/vadizozo_*.deb
