#!/usr/bin/env bash
# Prints what of $HOME a stray test could have changed: the names directly
# in it, and every file (path, size, mode, content hash) in the folders
# TarvikMac writes to. Two runs around the suite must print the same.
set -euo pipefail
home=${1:-$HOME}
echo "== entries of $home"
ls -A "$home" | LC_ALL=C sort
for dir in .config/autostart .ssh .local/share/TarvikMac .config/TarvikMac; do
  [ -e "$home/$dir" ] || { echo "== $dir: absent"; continue; }
  echo "== $dir"
  find "$home/$dir" -xdev -printf '%P %y %s %m\n' | LC_ALL=C sort
  find "$home/$dir" -xdev -type f -exec sha256sum {} + | LC_ALL=C sort -k2
done
