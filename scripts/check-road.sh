#!/usr/bin/env bash
# The README's road, as a new user walks it: a clean clone of this tree,
# `bash scripts/run.sh` in it with a home and a /tmp of its own, a phone
# pairing over HTTP, then Eternal Terminal's own client (the `et` of the
# build, with no --terminal-path) opening a session through an OpenSSH
# server with the paired key alone and running a command. Then
# `tarvikmac status` must say the computer is ready, and `quit` must end it.
#
#   bash scripts/check-road.sh [REF]     (REF: what to clone, default HEAD)
#
# Needs root (mount and network namespaces, sshd) and the packages of
# scripts/install-deps.sh --tests. The machine is not changed: everything
# runs in private mount and network namespaces, with a tmpfs on /tmp and a
# copy of /usr/local/bin (without any etterminal, as on a fresh machine)
# where run.sh's link lands; the clone lives in build/road.* until the end. Eternal Terminal's binaries of this tree are
# copied into the clone, so that its build-etserver.sh finds them current.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)
ref=${1:-HEAD}

if [ "$(id -u)" -ne 0 ]; then
  echo "check-road: needs root (mount and network namespaces, sshd)" >&2
  exit 1
fi
if [ -z "${TARVIK_ROAD_INSIDE:-}" ]; then
  exec unshare --mount --net --propagation private env TARVIK_ROAD_INSIDE=1 bash "$0" "$@"
fi

# The namespace: loopback, and a LAN address so that the network check
# passes as on a computer on a network.
ip link set lo up
ip link add eth0 type veth peer name eth0-peer
ip link set eth0-peer up
ip addr add 192.0.2.10/24 dev eth0
ip link set eth0 up
ip route add default via 192.0.2.1 dev eth0
mount -t tmpfs tarvik-road /tmp
# The clone and its build on disk, beside this tree's builds.
mkdir -p "$root_dir/build"
work=$(mktemp -d "$root_dir/build/road.XXXXXX")
mkdir -p "$work/usr-local-bin"
cp -a /usr/local/bin/. "$work/usr-local-bin/"
rm -f "$work/usr-local-bin/etterminal"
mount --bind "$work/usr-local-bin" /usr/local/bin

program_pid=
sshd_pid=
pair_pid=
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill -TERM "$program_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  for pid in "$pair_pid" "$sshd_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  umount /usr/local/bin 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

echo "== a clean clone of $ref"
clone=$work/clone
git clone --quiet --no-local "$root_dir" "$clone"
git -C "$clone" checkout --quiet --detach "$(git -C "$root_dir" rev-parse "$ref")"
git -C "$clone" log --oneline -1
# Eternal Terminal's source where build-etserver.sh looks (beside the
# tree), and its binaries as this tree built them.
[ -e "$root_dir/../shared" ] && ln -s "$(realpath "$root_dir/../shared")" "$work/shared"
mkdir -p "$clone/build/etserver-build"
cp -a "$(realpath "$root_dir/build/etserver-build/dist")" "$clone/build/etserver-build/dist"
if [ -d "$root_dir/build/etserver-build/git-et-v7.0.0" ]; then
  ln -s "$(realpath "$root_dir/build/etserver-build/git-et-v7.0.0")" \
    "$clone/build/etserver-build/git-et-v7.0.0"
fi

home=$work/home
mkdir -p "$home"
user_env=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  HOME="$home" LANG=C.UTF-8 USER=root LOGNAME=root TARVIKMAC_NO_DNSSD=1)
# A builder's own settings pass (parallelism, a compiler cache).
for name in CMAKE_BUILD_PARALLEL_LEVEL CMAKE_CXX_COMPILER_LAUNCHER CCACHE_DIR; do
  [ -n "${!name:-}" ] && user_env+=("$name=${!name}")
done
# A cache hits across runs when paths are taken relative to the clone.
[ -n "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && user_env+=(CCACHE_BASEDIR="$clone" CCACHE_NOHASHDIR=1)

echo "== bash scripts/run.sh (the README's run command)"
(cd "$clone" && exec "${user_env[@]}" bash scripts/run.sh) >"$work/run.log" 2>&1 &
program_pid=$!
started=0
for _ in $(seq 3000); do
  grep -q "Listening on" "$work/run.log" && { started=1; break; }
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.2
done
if [ "$started" -ne 1 ]; then
  tail -60 "$work/run.log"
  echo "FAILED: run.sh did not bring the server up" >&2
  exit 1
fi
# What its closing lines said about etterminal.
sed -n '/^TarvikMac is built/,/Install it/p' "$work/run.log"
tarvikmac=$clone/build/release/src/tarvikmac

echo "== an OpenSSH server on port 22, and a phone pairing over HTTP"
ssh-keygen -q -t ed25519 -N '' -f "$work/host_ed25519"
ssh-keygen -q -t ed25519 -N '' -f "$work/phone_ed25519"
mkdir -p /run/sshd
# The home is under /tmp, which strict modes refuse.
/usr/sbin/sshd -D -e -f /dev/null -o ListenAddress=127.0.0.1 -o Port=22 \
  -o HostKey="$work/host_ed25519" -o PidFile=none -o StrictModes=no \
  -o AuthorizedKeysFile="$home/.ssh/authorized_keys" \
  -o PasswordAuthentication=no -o KbdInteractiveAuthentication=no \
  -o PermitRootLogin=prohibit-password >"$work/sshd.log" 2>&1 &
sshd_pid=$!
"${user_env[@]}" "$tarvikmac" pair >"$work/pair.log" 2>&1 &
pair_pid=$!
code=
for _ in $(seq 100); do
  code=$(grep -xE '[0-9]{6}' "$work/pair.log" | head -1 || true)
  [ -n "$code" ] && break
  sleep 0.1
done
[ -n "$code" ] || { cat "$work/pair.log"; echo "FAILED: no pairing code" >&2; exit 1; }
curl -sS -H "X-Device-Name: Road Phone" --data-binary "@$work/phone_ed25519.pub" \
  "http://127.0.0.1:8080/pair?token=$code"
echo
wait "$pair_pid" || { cat "$work/pair.log"; echo "FAILED: tarvikmac pair" >&2; exit 1; }
pair_pid=
grep "Paired with" "$work/pair.log"

echo "== tarvikmac status"
for _ in $(seq 50); do
  "${user_env[@]}" "$tarvikmac" status >"$work/status.log" 2>&1 || true
  grep -qE "^Ready: +yes" "$work/status.log" && break
  sleep 0.2
done
cat "$work/status.log"
grep -qE "^Ready: +yes" "$work/status.log" || { echo "FAILED: not ready" >&2; exit 1; }

echo "== Eternal Terminal's own client, as built, with the paired key"
et_client=$clone/build/etserver-build/dist/et
et_command=("$et_client" --serverfifo /tmp/et.fifo -p 2022 --logdir "$work"
  --ssh-option Port=22 --ssh-option "IdentityFile=$work/phone_ed25519"
  --ssh-option IdentitiesOnly=yes --ssh-option StrictHostKeyChecking=no
  --ssh-option UserKnownHostsFile=/dev/null --ssh-option BatchMode=yes
  -c 'unset HISTFILE; echo road-$((6*7))' root@127.0.0.1)
if ! timeout 60 script -qec "$(printf '%q ' "${et_command[@]}")" /dev/null </dev/null \
  >"$work/et.log" 2>&1 || ! grep -q road-42 "$work/et.log"; then
  cat "$work/et.log"
  tail -20 "$work/sshd.log"
  echo "FAILED: the et session did not run its command" >&2
  exit 1
fi
echo "et session ran its command: $(grep -o 'road-42' "$work/et.log" | head -1)"

"${user_env[@]}" "$tarvikmac" quit
status=0
wait "$program_pid" || status=$?
program_pid=
echo "road passed (program exit status $status)"
