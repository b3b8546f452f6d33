#!/usr/bin/env bash
# Installs what building and running needs, builds Eternal Terminal's server
# and TarvikMac, puts etterminal where an SSH login finds it, and starts
# TarvikMac with that server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-etserver.sh
cmake --preset release >/dev/null
cmake --build --preset release
program=build/release/src/tarvikmac
ours=$(realpath "$(dirname "$program")/etserver_dist/etterminal")
link=/usr/local/bin/etterminal

# The phone's client logs in over SSH and runs etterminal; sshd gives such a
# command this PATH, and no profile of the user's changes it for a command.
login_path=/usr/local/bin:/usr/bin:/bin
working_etterminal() {
  local found
  found=$(PATH=$login_path command -v etterminal 2>/dev/null) || return 1
  "$found" --help >/dev/null 2>&1 || return 1
  echo "$found"
}
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
if existing=$(working_etterminal); then
  if [ "$(realpath "$existing")" = "$ours" ]; then
    etterminal_said="An SSH login finds this build's etterminal at $existing."
  else
    etterminal_said="An SSH login finds etterminal at $existing; it was left as it is."
  fi
else
  if [ "${#as_root[@]}" -gt 0 ]; then
    echo "Linking $link to this build's etterminal, so that an SSH login finds it (through sudo)."
  else
    echo "Linking $link to this build's etterminal, so that an SSH login finds it."
  fi
  "${as_root[@]}" mkdir -p "$(dirname "$link")"
  "${as_root[@]}" ln -sfn "$ours" "$link"
  etterminal_said="Linked $link to this build's etterminal, so that an SSH login finds it
(remove it with: ${as_root[*]:+${as_root[*]} }rm $link)."
fi

cat <<TEXT

TarvikMac is built; it runs the Eternal Terminal server in
$(dirname "$program")/etserver_dist/.
$etterminal_said
  Run it again:   $program
  While it runs:  $program status | pair | stop | quit   (Ctrl-C ends it too)
  Install it:     sudo cmake --install build/release
                  (then plain "tarvikmac" works), or build the .deb: see the README.

TEXT
exec "$program" "$@"
