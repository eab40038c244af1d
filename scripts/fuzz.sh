#!/usr/bin/env bash
# Runs each fuzzer for a bounded time over its seed corpus: the receive path
# (tests/fuzz_receive.cpp, seeds in tests/fuzz_corpus/), the remote-control
# request parser (tests/fuzz_remote_requests.cpp, tests/fuzz_corpus_remote/;
# inputs up to 70,000 bytes, past the 64 KiB block limit), the --listen and
# --allow parsers (tests/fuzz_addresses.cpp, tests/fuzz_corpus_addresses/),
# the port-names file (tests/fuzz_port_names.cpp,
# tests/fuzz_corpus_port_names/), the presets file (tests/fuzz_presets.cpp,
# tests/fuzz_corpus_presets/) and the SW-P-08 message decoder
# (tests/fuzz_swp08.cpp, tests/fuzz_corpus_swp08/; inputs up to 64 KiB).
# Usage: scripts/fuzz.sh BUILD_DIR [SECONDS [TARGET...]]   (BUILD_DIR configured
# with CXX=clang++ -DCORVANE_FUZZ=ON; SECONDS, 60 by default, for each target).
# Fails on any crash or sanitizer report; a finding is left in
# BUILD_DIR/fuzz-run/TARGET/ as crash-* / leak-* / timeout-*.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_receive fuzz_remote_requests fuzz_addresses fuzz_port_names fuzz_presets fuzz_swp08)
declare -A seeds=([fuzz_receive]=tests/fuzz_corpus [fuzz_remote_requests]=tests/fuzz_corpus_remote
  [fuzz_addresses]=tests/fuzz_corpus_addresses [fuzz_port_names]=tests/fuzz_corpus_port_names
  [fuzz_presets]=tests/fuzz_corpus_presets [fuzz_swp08]=tests/fuzz_corpus_swp08)
# libFuzzer's inputs stop at 4,096 bytes unless told otherwise.
declare -A max_len=([fuzz_remote_requests]=70000 [fuzz_swp08]=65536)
for target in "${targets[@]}"; do
  seed=${seeds[$target]:?unknown fuzz target $target}
  work="$build/fuzz-run/$target"
  rm -rf "$work" && mkdir -p "$work/corpus"
  # Our own writes go to a scratch corpus; the seeds in the tree stay as they are.
  extra=()
  [ -z "${max_len[$target]:-}" ] || extra=(-max_len="${max_len[$target]}")
  "$build/tests/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "${extra[@]}" \
    -artifact_prefix="$work/" "$work/corpus" "$seed"
done
