#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset and runs the pairing
# request fuzzer and the authorized_keys fuzzer, each for a bounded time
# (FUZZ_SECONDS, default 60).
# A crash leaves its input in build/fuzz/artifacts/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_pairing_request fuzz_authorized_keys

build=build/fuzz
corpus="$build/corpus/pairing"
artifacts="$build/artifacts/"
mkdir -p "$corpus" "$artifacts"
# The seeds stay in the tree; what the fuzzer learns stays in the build.
"$build/fuzz/pairing/fuzz_pairing_request" \
    -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" fuzz/pairing/corpus

keys_corpus="$build/corpus/authorized_keys"
mkdir -p "$keys_corpus"
"$build/fuzz/core/fuzz_authorized_keys" \
    -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$keys_corpus" fuzz/core/corpus
