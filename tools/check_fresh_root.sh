#!/usr/bin/env bash
# Follows the README on a fresh minimal Debian root: installs only the
# packages its quick start names (without recommends), builds what
# `make run` builds, then installs the test packages and runs `make test`.
# For a maintainer, after a change of the README or of the dependencies;
# not part of `make test` (it needs root, mmdebstrap and a Debian mirror).
#   tools/check_fresh_root.sh [SUITE] [MIRROR]
set -euo pipefail
suite=${1:-bookworm}
mirror=${2:-http://deb.debian.org/debian}
cd "$(dirname "$0")/.."
# The package names of the README's two apt-get lines, in order.
packages() {
  awk '/^apt-get install -y --no-install-recommends/ {on = 1}
       on { line = line " " $0; if ($0 !~ /\\$/) { print line; line = ""; on = 0 } }' README.md |
    sed 's/apt-get install -y --no-install-recommends//; s/\\//g' | sed -n "$1p"
}
run_packages=$(packages 1)
test_packages=$(packages 2)
[ -n "$run_packages" ] && [ -n "$test_packages" ] || { echo "no apt-get lines in README.md" >&2; exit 1; }
root=$(mktemp -d /tmp/vadizozo-root-XXXXXX)
cleanup() {
  for m in dev/pts dev proc sys; do umount "$root/$m" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
mmdebstrap --variant=minbase --include="$(echo $run_packages | tr ' ' ,)" \
  "$suite" "$root" "$mirror"
# a clone, as the README's reader has one (the package test needs its history)
git clone -q --no-hardlinks --no-checkout "$PWD" "$root/src"
git -C "$root/src" checkout -q "$(git rev-parse HEAD)"
for m in proc sys dev dev/pts; do mount --bind "/$m" "$root/$m"; done
echo "== make run's build, with: $run_packages"
chroot "$root" sh -c 'cd /src && cmake -S . -B build -G Ninja &&
  cmake --build build --target vadizozo sample_image && test -x build/vadizozo'
echo "== make test, with: $test_packages"
chroot "$root" sh -c "apt-get update -qq && apt-get install -y --no-install-recommends $test_packages >/dev/null &&
  cd /src && make test"
echo "fresh root: both quick-start commands work with the README's packages"
