#!/usr/bin/env bash
# Builds the .deb in BUILD as Debian builds a package: Release, with every
# hardening feature dpkg-buildflags gives (FORTIFY, stack protector,
# relro and now, PIE), the docs laid out for a package, the binary
# stripped, the dependencies computed by dpkg-shlibdeps.
#   make_package.sh BUILD
set -euo pipefail
build=$1
if command -v dpkg-buildflags >/dev/null; then
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVADIZOZO_TESTS=OFF \
      -DVADIZOZO_PACKAGE=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      -DCMAKE_CXX_FLAGS="${CPPFLAGS:-} ${CXXFLAGS:-}" \
      -DCMAKE_EXE_LINKER_FLAGS="${LDFLAGS:-}" >/dev/null
cmake --build "$build" --target vadizozo completion package_docs >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/vadizozo_*.deb
