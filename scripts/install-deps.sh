#!/usr/bin/env bash
# Installs the Debian packages TarvikMac needs, on Debian 12 or 13.
#
#   bash scripts/install-deps.sh           to build and run it (run.sh)
#   bash scripts/install-deps.sh --tests   also everything the tests start
#   bash scripts/install-deps.sh --bench   also what the benchmarks look through
#                                          (with the test world; --tests --bench too)
#
# The test world's daemons (sshd, avahi-daemon, nginx) are installed
# without being started or enabled: the tests start each one themselves,
# avahi inside a private network namespace, and none of them may listen on
# the machine's network afterwards. Eternal Terminal's own build packages
# come with scripts/build-etserver.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/apt.sh

build_and_run=(
  build-essential cmake ninja-build pkg-config dpkg-dev file
  qt6-base-dev qt6-base-dev-tools libqt6network6
  qt6-declarative-dev qt6-declarative-dev-tools qt6-qpa-plugins libqt6svg6 qt6-svg-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-shapes
  fonts-dejavu-core nlohmann-json3-dev libavahi-client-dev qt6-wayland libwayland-dev libxcb1-dev
)

tests=(
  clang libclang-rt-dev clang-format qml6-module-qttest
  xvfb trayer x11-utils xdotool imagemagick tesseract-ocr dunst openbox wmctrl weston mutter python3
  haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
  avahi-daemon avahi-utils dbus
  openssh-server openssh-client curl procps iproute2 util-linux bsdutils mount
  nginx-light desktop-file-utils
  at-spi2-core python3-pyatspi
  # The package check and CI's clean root of the other release.
  debootstrap lintian
)
# Where the releases name things apart. Debian 13 moved Qt's SVG image and
# icon plugins out of libqt6svg6: without them every icon is blank.
. /etc/os-release
case ${VERSION_CODENAME:-} in
  bookworm) ;;
  *) build_and_run+=(qt6-svg-plugins) ;;
esac
# System calls counted (bench_pairing), memory still held traced (heaptrack
# joins a running program through gdb).
bench=(strace heaptrack gdb)
# The units each daemon package enables on install.
declare -A daemon_units=(
  [openssh-server]="ssh.service"
  [avahi-daemon]="avahi-daemon.service avahi-daemon.socket"
  [nginx-light]="nginx.service"
)

with_tests=0
with_bench=0
for option in "$@"; do
  case $option in
    --tests) with_tests=1 ;;
    --bench) with_tests=1 with_bench=1 ;;
    *) echo "usage: bash scripts/install-deps.sh [--tests] [--bench]" >&2; exit 2 ;;
  esac
done
wanted=("${build_and_run[@]}")
[ $with_tests -eq 1 ] && wanted+=("${tests[@]}")
[ $with_bench -eq 1 ] && wanted+=("${bench[@]}")
apt_install "${wanted[@]}"
if [ $with_tests -eq 1 ]; then
  for package in "${!daemon_units[@]}"; do
    # shellcheck disable=SC2086 # a list of unit names
    if apt_was_installed "$package"; then apt_disable_services ${daemon_units[$package]}; fi
  done
fi
