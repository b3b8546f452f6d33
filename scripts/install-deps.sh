#!/usr/bin/env bash
# Installs everything TarvikMac needs to build, run and test on Debian 12.
# Services that packages would start on install (avahi-daemon, sshd, nginx)
# are held back: avahi must never announce on the machine's own network, and
# the tests start every daemon they need themselves.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools libqt6network6
  qt6-declarative-dev qt6-declarative-dev-tools qt6-qpa-plugins libqt6svg6 qt6-svg-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qttest fonts-dejavu-core qt6-wayland
  xvfb trayer x11-utils xdotool imagemagick tesseract-ocr dunst openbox wmctrl weston python3
  haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
  nlohmann-json3-dev
  libavahi-client-dev avahi-daemon avahi-utils dbus
  openssh-server openssh-client curl procps iproute2 util-linux mount
  nginx-light dpkg-dev file
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

policy=/usr/sbin/policy-rc.d
created_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  created_policy=1
fi
cleanup() { if [ "$created_policy" -eq 1 ]; then "${sudo_cmd[@]}" rm -f "$policy"; fi; }
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
