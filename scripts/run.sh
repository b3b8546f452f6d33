#!/usr/bin/env bash
# Installs the dependencies, builds TarvikMac and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/src/tarvikmac "$@"
