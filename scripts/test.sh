#!/usr/bin/env bash
# Installs the dependencies and the test world, builds Eternal Terminal's
# programs and everything of TarvikMac with warnings as errors, and runs
# every test. Tests that need root (sshd, network namespaces) say why and
# skip when run as another user; so do the real-server tests where
# Eternal Terminal was not built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests
bash scripts/build-etserver.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev "$@"
