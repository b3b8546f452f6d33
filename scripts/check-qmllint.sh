#!/usr/bin/env bash
# qmllint over every QML file of the windows, with the C++ types in view;
# any warning fails.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev >/dev/null
out=$(cmake --build --preset dev --target all_qmllint 2>&1) || { printf '%s\n' "$out"; exit 1; }
if printf '%s\n' "$out" | grep -E '^(Warning|Critical|Error):' >/dev/null; then
  printf '%s\n' "$out" | grep -E -A2 '^(Warning|Critical|Error):'
  echo "qmllint: warnings above" >&2
  exit 1
fi
echo "qmllint: no warnings"
