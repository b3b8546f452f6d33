#!/usr/bin/env bash
# Installs the dependencies, builds everything with warnings as errors and
# runs every test. Tests that need root (sshd, network namespaces) say why
# and skip when run as another user.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev "$@"
