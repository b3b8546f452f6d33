#!/usr/bin/env bash
# Installs the Debian package into a clean Debian 12 root (debootstrap,
# minbase: no Qt, no X libraries, no fonts) with apt, as a user would, and
# starts the installed desktop program there against an Xvfb display of
# this machine: it must come up, run the stand-in etserver, show its setup
# window and quit cleanly. Needs root (debootstrap, chroot, mounts).
#
#   bash scripts/check-package.sh [path/to/tarvikmac_*.deb]
#
# The pristine root is kept in build/deb12-root.tar.gz, so later runs skip
# debootstrap; each run unpacks a fresh copy.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)

package=${1:-}
if [ -z "$package" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release
  (cd build/release && cpack -G DEB >/dev/null)
  package=$(ls build/release/tarvikmac_*_amd64.deb | head -1)
fi
package=$(realpath "$package")
cmake --preset dev >/dev/null
cmake --build --preset dev --target fake_etserver >/dev/null
etserver=$root_dir/build/dev/tests/fixtures/bin/etserver

command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
pristine=$root_dir/build/deb12-root.tar.gz
if [ ! -s "$pristine" ]; then
  staging=$(mktemp -d /tmp/deb12-staging.XXXXXX)
  debootstrap --variant=minbase bookworm "$staging" http://deb.debian.org/debian
  tar -C "$staging" -czf "$pristine" .
  rm -rf "$staging"
fi

work=$(mktemp -d /tmp/tarvik-pkgcheck.XXXXXX)
chroot_dir=$work/root
pids=()
program=
server_port=
# Only this run's server: the stand-in's path with this run's port.
leftover_servers() {
  [ -n "$server_port" ] && pgrep -f "^/opt/et/etserver --port $server_port " || true
}
cleanup() {
  # The program first, through its quit path, so that it ends its server.
  if [ -n "$program" ] && kill -0 "$program" 2>/dev/null; then
    kill -TERM "$program" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  fi
  local left
  left=$(leftover_servers)
  [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for mount in "$chroot_dir/tmp/.X11-unix" "$chroot_dir/dev" "$chroot_dir/proc"; do
    mountpoint -q "$mount" && umount -l "$mount"
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP

mkdir -p "$chroot_dir"
tar -C "$chroot_dir" -xzf "$pristine"
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
mount -t proc proc "$chroot_dir/proc"
mount --bind /dev "$chroot_dir/dev"
# Services that packages would start on install stay stopped.
printf '#!/bin/sh\nexit 101\n' >"$chroot_dir/usr/sbin/policy-rc.d"
chmod 755 "$chroot_dir/usr/sbin/policy-rc.d"
cp "$package" "$chroot_dir/tmp/tarvikmac.deb"
mkdir -p "$chroot_dir/opt/et"
cp "$etserver" "$chroot_dir/opt/et/etserver"

echo "== apt-get install ./tarvikmac.deb in a clean Debian 12 root"
chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
chroot "$chroot_dir" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq /tmp/tarvikmac.deb >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
chroot "$chroot_dir" dpkg-query -W -f='${Package} ${Version} ${Status}\n' tarvikmac

display_number=80
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done
mkdir -p "$chroot_dir/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$chroot_dir/tmp/.X11-unix"

free_port() {
  local port
  while true; do
    port=$((20000 + RANDOM % 40000))
    [ -z "$(ss -Htan "sport = :$port")" ] && { echo "$port"; return; }
  done
}
mkdir -p "$chroot_dir/tmp/run" && chmod 700 "$chroot_dir/tmp/run"
server_port=$(free_port)
program_env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
  DISPLAY=":$display_number" XDG_RUNTIME_DIR=/tmp/run TARVIKMAC_NO_DNSSD=1
  TARVIKMAC_SERVER_PORT="$server_port" TARVIKMAC_PAIRING_PORT="$(free_port)"
  TARVIKMAC_ETSERVER=/opt/et/etserver)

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

chroot "$chroot_dir" "${program_env[@]}" /usr/bin/tarvikmac quit
status=0
wait "$program" || status=$?
if [ -e "$chroot_dir/root/.local/share/TarvikMac/etserver.pid" ] || [ -n "$(leftover_servers)" ]; then
  echo "FAILED: etserver or its pid file outlived the program" >&2
  exit 1
fi
echo "package check passed (program exit status $status)"
