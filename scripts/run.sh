#!/usr/bin/env bash
# Installs what building and running needs, builds Eternal Terminal's server
# and TarvikMac, and starts TarvikMac with that server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-etserver.sh
cmake --preset release >/dev/null
cmake --build --preset release
program=build/release/src/tarvikmac
cat <<TEXT

TarvikMac is built; it runs the Eternal Terminal server in
$(dirname "$program")/etserver_dist/. Nothing is installed.
  Run it again:   $program
  While it runs:  $program status | pair | stop | quit   (Ctrl-C ends it too)
  Install it:     sudo cmake --install build/release
                  (then plain "tarvikmac" works), or build the .deb: see the README.

TEXT
exec "$program" "$@"
