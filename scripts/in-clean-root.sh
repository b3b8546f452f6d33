#!/usr/bin/env bash
# Runs CI in a clean Debian root of another release, as a new user of that
# release would: a fresh minbase root (debootstrap, from this machine's own
# Debian mirror) with git, a clone of this checkout (and its changes not
# yet committed) at /ci/tarvikmac, and ../shared (Eternal Terminal's
# source) read-only at /ci/shared beside it. Needs root (debootstrap,
# chroot, mounts); TARVIK_SHARED_DIR names another ../shared.
#
#   bash scripts/in-clean-root.sh RELEASE [COMMAND...]
#
# e.g. one test of the suite there, after building what it needs:
#
#   bash scripts/in-clean-root.sh trixie bash scripts/test.sh -R tst_desktop_wayland
#
# First, with the Debian archive: the packages (install-deps --tests) and
# Eternal Terminal. Then COMMAND (default: bash .ci/run) in a network
# namespace of its own (loopback and an eth0 with a default route that
# leads nowhere), so its tests never meet this machine's: ports, X
# displays. Then, without COMMAND, with the archive again: the package in
# a clean root of RELEASE (check-package.sh). Everything runs with
# TARVIK_IN_CLEAN_ROOT=RELEASE set.
#
# The root is made once per release and machine (scripts/lib/debian-root.sh)
# and unpacked afresh for every run; everything mounted for it lives in a
# mount namespace of its own, so nothing outlives the run.
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."
release=${1:?usage: bash scripts/in-clean-root.sh RELEASE [COMMAND...]}
shift

if [ "${TARVIK_ROOT_NAMESPACE:-}" != "$$" ]; then
  exec env TARVIK_ROOT_NAMESPACE='' unshare --mount --propagation private \
    bash -c 'export TARVIK_ROOT_NAMESPACE=$$; exec bash "$0" "$@"' \
    "$script" "$release" "$@"
fi

check_package=0
if [ $# -eq 0 ]; then
  set -- bash .ci/run
  check_package=1
fi

source scripts/lib/debian-root.sh
tree=$(pwd)
work=$(mktemp -d /var/tmp/tarvik-"$release"-root.XXXXXX)
root=$work/root
cleanup() { debian_root_release "$root" && rm -rf "$work"; }
trap cleanup EXIT
trap "exit 1" INT TERM HUP

step() { echo "== $release root: $1 ($(date -u +%H:%M:%S), ${SECONDS} s so far)"; }

step "a fresh root"
debian_root_unpack "$release" "$root"
mkdir -p "$root/ci/shared"
# A clone of this checkout, with its changes not yet committed on top.
git clone --quiet "$tree" "$root/ci/tarvikmac"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf - | tar -C "$root/ci/tarvikmac" -xf -
shared=${TARVIK_SHARED_DIR:-../shared}
if [ -d "$shared" ]; then
  debian_root_mount --bind "$shared" "$root/ci/shared"
  mount -o remount,bind,ro "$root/ci/shared"
fi
# The package check inside makes its own clean root from the same cache.
debian_root_mount --bind "$root_cache" "$root$root_cache"

environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  HOME=/root TERM=dumb TARVIK_IN_CLEAN_ROOT="$release")
for name in CI LANG FUZZ_SECONDS CMAKE_BUILD_PARALLEL_LEVEL TARVIK_ET_JOBS; do
  [ -n "${!name:-}" ] && environment+=("$name=${!name}")
done
in_root() { chroot "$root" env -i "${environment[@]}" sh -c 'cd /ci/tarvikmac && exec "$@"' sh "$@"; }

step "packages and Eternal Terminal, from the archive"
# Whoever has the tree has git; the release's minbase root has not.
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends git >/dev/null
in_root bash scripts/install-deps.sh --tests >"$work/packages.log" 2>&1 ||
  { cat "$work/packages.log"; exit 1; }
in_root bash scripts/build-etserver.sh >"$work/etserver.log" 2>&1 ||
  { cat "$work/etserver.log"; exit 1; }
tail -1 "$work/etserver.log"

step "$* (a network of its own)"
status=0
unshare --net bash -c '
  ip link set lo up
  ip link add eth0 type veth peer name eth0-peer
  ip link set eth0-peer up && ip addr add 192.0.2.10/24 dev eth0 && ip link set eth0 up
  ip route add default via 192.0.2.1 dev eth0
  exec "$@"' in-network \
  chroot "$root" env -i "${environment[@]}" sh -c 'cd /ci/tarvikmac && exec "$@"' sh "$@" ||
  status=$?
step "$* exited with $status"

# Even after a failure above: one run then tells of both.
if [ "$check_package" -eq 1 ]; then
  step "the package in a clean root"
  package_status=0
  in_root bash scripts/check-package.sh || package_status=$?
  step "the package check exited with $package_status"
  [ "$status" -ne 0 ] || status=$package_status
fi
step "done (exit status $status, from $tree)"
exit $status
