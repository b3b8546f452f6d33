#!/usr/bin/env bash
# Runs a command of this tree in a clean Debian root of another release, as
# a new user of that release would: a fresh minbase root (debootstrap, from
# this machine's own Debian mirror) with git, a clone of this checkout (and
# its changes not yet committed) at /ci/tarvikmac, and ../shared (Eternal
# Terminal's source) read-only at /ci/shared beside it. Needs root
# (debootstrap, chroot, mounts). TARVIK_SHARED_DIR names another ../shared.
#
#   bash scripts/in-clean-root.sh RELEASE [COMMAND...]   (default: bash .ci/run)
#
# The root is made once per release and machine (scripts/lib/debian-root.sh)
# and unpacked afresh for every run; everything mounted for it lives in a
# mount namespace of its own, so nothing outlives the run. The command runs
# with TARVIK_IN_CLEAN_ROOT=RELEASE set.
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."
release=${1:?usage: bash scripts/in-clean-root.sh RELEASE [COMMAND...]}
shift
[ $# -gt 0 ] || set -- bash .ci/run

if [ "${TARVIK_ROOT_NAMESPACE:-}" != "$$" ]; then
  exec env TARVIK_ROOT_NAMESPACE='' unshare --mount --propagation private \
    bash -c 'export TARVIK_ROOT_NAMESPACE=$$; exec bash "$0" "$@"' \
    "$script" "$release" "$@"
fi

source scripts/lib/debian-root.sh
tree=$(pwd)
work=$(mktemp -d /var/tmp/tarvik-"$release"-root.XXXXXX)
root=$work/root
cleanup() { debian_root_release "$root" && rm -rf "$work"; }
trap cleanup EXIT
trap "exit 1" INT TERM HUP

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

# Whoever has the tree has git; the release's minbase root has not.
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends git >/dev/null

echo "== in a clean $release root: $*"
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  HOME=/root TERM=dumb TARVIK_IN_CLEAN_ROOT="$release")
for name in CI LANG FUZZ_SECONDS CMAKE_BUILD_PARALLEL_LEVEL TARVIK_ET_JOBS; do
  [ -n "${!name:-}" ] && environment+=("$name=${!name}")
done
status=0
chroot "$root" env -i "${environment[@]}" sh -c 'cd /ci/tarvikmac && exec "$@"' sh "$@" ||
  status=$?
echo "== $release root: the command exited with $status (from $tree)"
exit $status
