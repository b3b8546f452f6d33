#!/usr/bin/env bash
# Checks the Debian package with lintian (no warning passes), installs it
# into a clean root of this machine's Debian release, the one it was built
# for (debootstrap, minbase: no Qt, no X libraries, no fonts, no Eternal
# Terminal) with apt, as a user would, and starts the installed desktop
# program there against an Xvfb display of this machine: it must come up
# with the etserver of its package and show its setup window. Then the
# phone's road: a key paired over HTTP (with `tarvikmac pair` showing the
# code), an OpenSSH server of the root that lets that key in, and an `et`
# session through it, whose login finds the package's etterminal, running
# a command. Then the program must quit cleanly. Needs root (debootstrap,
# chroot, mounts) and the network to the Debian archive.
#
#   bash scripts/check-package.sh [path/to/tarvikmac_*.deb]
#
# The pristine root is made once per machine (scripts/lib/debian-root.sh),
# from this machine's own Debian mirror; each run unpacks a fresh copy.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)
source scripts/lib/debian-root.sh
release=$(. /etc/os-release && echo "$VERSION_CODENAME")

package=${1:-}
# debootstrap, lintian, Xvfb; and the phone's side of the road: Eternal
# Terminal's client of this tree.
bash scripts/install-deps.sh --tests >/dev/null
bash scripts/build-etserver.sh
et_client=$root_dir/build/etserver-build/dist/et
if [ -z "$package" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release
  (cd build/release && cpack -G DEB >/dev/null)
  package=$(ls build/release/tarvikmac_*_amd64.deb | head -1)
fi
package=$(realpath "$package")
echo "== lintian $(basename "$package")"
lintian --fail-on error,warning "$package"
bundled=/usr/libexec/tarvikmac/etserver_dist/etserver

work=$(mktemp -d /var/tmp/tarvik-pkgcheck.XXXXXX)
chroot_dir=$work/root
pids=()
program=
sshd=
pair=
server_port=
# Only this run's server: the bundled path with this run's port.
leftover_servers() {
  [ -n "$server_port" ] && pgrep -f "^$bundled --port $server_port " || true
}
cleanup() {
  # The program first, through its quit path, so that it ends its server.
  if [ -n "$program" ] && kill -0 "$program" 2>/dev/null; then
    kill -TERM "$program" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  fi
  for pid in "$pair" "$sshd"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  local left
  left=$(leftover_servers)
  [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  debian_root_release "$chroot_dir" && rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

# With /dev/pts: etterminal gives the session a terminal of its own.
debian_root_unpack "$release" "$chroot_dir"
cp "$package" "$chroot_dir/tmp/tarvikmac.deb"

echo "== apt-get install ./tarvikmac.deb in a clean $release root"
if chroot "$chroot_dir" sh -c 'command -v etserver || command -v etterminal'; then
  echo "FAILED: the clean root already has Eternal Terminal" >&2
  exit 1
fi
chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# The road's SSH server and curl beside it, as the phone's setup needs.
chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends /tmp/tarvikmac.deb openssh-server curl \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
chroot "$chroot_dir" dpkg-query -W -f='${Package} ${Version} ${Status}\n' tarvikmac
# What a login's PATH finds: the package's etterminal, through its alternative.
found=$(chroot "$chroot_dir" sh -c 'command -v etterminal')
target=$(chroot "$chroot_dir" readlink -f "$found")
echo "etterminal on the PATH: $found -> $target"
if [ "$target" != /usr/libexec/tarvikmac/etserver_dist/etterminal ]; then
  echo "FAILED: the login does not find the package's etterminal" >&2
  exit 1
fi

# Another package that ships a real /usr/bin/etterminal takes the name over;
# once it is removed, the package's link must be back.
echo "== another package owning /usr/bin/etterminal, installed and removed"
other=$work/other-etterminal
mkdir -p "$other/DEBIAN" "$other/usr/bin"
printf 'Package: other-etterminal\nVersion: 1.0\nArchitecture: all\nMaintainer: Test <test@invalid>\nDescription: owns /usr/bin/etterminal\n' \
  >"$other/DEBIAN/control"
printf '#!/bin/sh\necho other\n' >"$other/usr/bin/etterminal"
chmod 755 "$other/usr/bin/etterminal"
dpkg-deb --root-owner-group -b "$other" "$chroot_dir/tmp/other-etterminal.deb" >/dev/null
chroot "$chroot_dir" dpkg -i /tmp/other-etterminal.deb >"$work/other.log" 2>&1 ||
  { cat "$work/other.log"; exit 1; }
if [ -L "$chroot_dir/usr/bin/etterminal" ]; then
  echo "FAILED: the other package's etterminal is not in place" >&2
  exit 1
fi
chroot "$chroot_dir" dpkg -r other-etterminal >>"$work/other.log" 2>&1 ||
  { cat "$work/other.log"; exit 1; }
target=$(chroot "$chroot_dir" readlink -f /usr/bin/etterminal || true)
echo "after its removal: /usr/bin/etterminal -> $target"
if [ "$target" != /usr/libexec/tarvikmac/etserver_dist/etterminal ]; then
  cat "$work/other.log"
  echo "FAILED: the package's etterminal link did not come back" >&2
  exit 1
fi

display_number=80
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
# A number free in this /tmp may still be taken among the network's
# abstract socket names (in a chroot, whose /tmp is its own): then the next.
xvfb=
for _ in $(seq 20); do
  Xvfb ":$display_number" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display_number" ] || ! kill -0 "$xvfb" 2>/dev/null && break
    sleep 0.1
  done
  kill -0 "$xvfb" 2>/dev/null && break
  wait "$xvfb" 2>/dev/null || true
  xvfb=
  display_number=$((display_number + 1))
done
[ -n "$xvfb" ] || { cat "$work/xvfb.log"; echo "FAILED: no X display" >&2; exit 1; }
pids+=("$xvfb")
debian_root_mount --bind /tmp/.X11-unix "$chroot_dir/tmp/.X11-unix"

free_port() {
  local port
  while true; do
    port=$((20000 + RANDOM % 40000))
    [ -z "$(ss -Htan "sport = :$port")" ] && { echo "$port"; return; }
  done
}
mkdir -p "$chroot_dir/tmp/run" && chmod 700 "$chroot_dir/tmp/run"
server_port=$(free_port)
pairing_port=$(free_port)
program_env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
  DISPLAY=":$display_number" XDG_RUNTIME_DIR=/tmp/run TARVIKMAC_NO_DNSSD=1
  TARVIKMAC_SERVER_PORT="$server_port" TARVIKMAC_PAIRING_PORT="$pairing_port")

echo "== start the installed /usr/bin/tarvikmac (desktop)"
chroot "$chroot_dir" "${program_env[@]}" /usr/bin/tarvikmac >"$work/program.log" 2>&1 &
program=$!
started=0
for _ in $(seq 100); do
  if grep -q "Listening on" "$work/program.log" &&
    DISPLAY=":$display_number" xwininfo -root -tree | grep -q '"Setup"'; then
    started=1
    break
  fi
  sleep 0.1
done
cat "$work/program.log"
if [ "$started" -ne 1 ]; then
  echo "FAILED: the installed program did not show its setup window" >&2
  exit 1
fi
DISPLAY=":$display_number" xwininfo -root -tree | grep '"Setup"'
mkdir -p build/screenshots
DISPLAY=":$display_number" import -window root build/screenshots/package-check.png
echo "saved build/screenshots/package-check.png"
if ! grep -q "Starting Tarvik Server from $bundled" "$work/program.log"; then
  echo "FAILED: the program did not run the etserver of its package" >&2
  exit 1
fi

echo "== the phone's road: pairing, then an et session over SSH"
chroot "$chroot_dir" ssh-keygen -q -t ed25519 -N '' -f /tmp/host_ed25519
ssh-keygen -q -t ed25519 -N '' -f "$work/phone_ed25519"
mkdir -p /run/sshd "$chroot_dir/run/sshd"
ssh_port=$(free_port)
chroot "$chroot_dir" /usr/sbin/sshd -D -e -f /dev/null -o ListenAddress=127.0.0.1 \
  -o Port="$ssh_port" -o HostKey=/tmp/host_ed25519 -o PidFile=none \
  -o PasswordAuthentication=no -o KbdInteractiveAuthentication=no \
  -o PermitRootLogin=prohibit-password >"$work/sshd.log" 2>&1 &
sshd=$!
chroot "$chroot_dir" "${program_env[@]}" /usr/bin/tarvikmac pair >"$work/pair.log" 2>&1 &
pair=$!
code=
for _ in $(seq 100); do
  code=$(grep -xE '[0-9]{6}' "$work/pair.log" | head -1 || true)
  [ -n "$code" ] && break
  sleep 0.1
done
[ -n "$code" ] || { cat "$work/pair.log"; echo "FAILED: no pairing code" >&2; exit 1; }
answer=$(curl -sS -H "X-Device-Name: Package Check" --data-binary "@$work/phone_ed25519.pub" \
  "http://127.0.0.1:$pairing_port/pair?token=$code")
echo "pairing answer: $answer"
wait "$pair" || { cat "$work/pair.log"; echo "FAILED: tarvikmac pair" >&2; exit 1; }
pair=
grep "Paired with" "$work/pair.log"
# The client logs in with the paired key alone; the login finds etterminal.
et_command=("$et_client" --serverfifo /tmp/et.fifo -p "$server_port" --logdir "$work"
  --ssh-option "Port=$ssh_port" --ssh-option "IdentityFile=$work/phone_ed25519"
  --ssh-option IdentitiesOnly=yes --ssh-option StrictHostKeyChecking=no
  --ssh-option UserKnownHostsFile=/dev/null --ssh-option BatchMode=yes
  -c 'unset HISTFILE; echo road-$((6*7))' root@127.0.0.1)
timeout 60 script -qec "$(printf '%q ' "${et_command[@]}")" /dev/null </dev/null >"$work/et.log" 2>&1 ||
  { cat "$work/et.log" "$work/sshd.log"; echo "FAILED: the et session" >&2; exit 1; }
if ! grep -q road-42 "$work/et.log"; then
  cat "$work/et.log" "$work/sshd.log"
  echo "FAILED: the et session did not run its command" >&2
  exit 1
fi
echo "et session ran its command: $(grep -o 'road-42' "$work/et.log" | head -1)"
kill "$sshd" 2>/dev/null || true
wait "$sshd" 2>/dev/null || true
sshd=

chroot "$chroot_dir" "${program_env[@]}" /usr/bin/tarvikmac quit
status=0
wait "$program" || status=$?
if [ -e "$chroot_dir/root/.local/share/TarvikMac/etserver.pid" ] || [ -n "$(leftover_servers)" ]; then
  echo "FAILED: etserver or its pid file outlived the program" >&2
  exit 1
fi
tail -5 "$work/program.log"
echo "package check passed (program exit status $status)"
