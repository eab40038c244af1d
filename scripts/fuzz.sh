#!/usr/bin/env bash
# Runs the receive-path fuzzer for a bounded time over the seed corpus.
# Usage: scripts/fuzz.sh BUILD_DIR [SECONDS]   (BUILD_DIR configured with
# CXX=clang++ -DCORVANE_FUZZ=ON). Fails on any crash or sanitizer report; a
# finding is left in BUILD_DIR/fuzz-run/ as crash-* / leak-* / timeout-*.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:-60}
work="$build/fuzz-run"
rm -rf "$work" && mkdir -p "$work/corpus"
# Our own writes go to a scratch corpus; the seeds in the tree stay as they are.
"$build/tests/fuzz_receive" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" tests/fuzz_corpus
