#!/usr/bin/env bash
# The hardening checks CI runs after the ordinary tests (on Debian 12, clang 14):
#  1. every test again under AddressSanitizer and UndefinedBehaviorSanitizer,
#  2. each fuzzer (the receive path, the remote-control request parser, the
#     --listen and --allow parsers, the port-names file, the presets file,
#     the SW-P-08 message decoder)
#     for FUZZ_SECONDS (60) on that same build, one per core at a time,
#  3. the link's, the transports' and the panel's tests under ThreadSanitizer
#     (the panel's: where the event processing inside a route command meets
#     the receiver's hand-off).
# Any sanitizer report or fuzzer finding fails the run. The tests run as many
# at a time as there are cores; the benchmarks are not built here (CI builds
# and runs them once, on the developer build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh --with-sanitizers
jobs=$(nproc)
root=$PWD

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZE=address,undefined -DCORVANE_FUZZ=ON -DCORVANE_BENCHMARKS=OFF
cmake --build build-asan -j"$jobs"
# The package and layering tests check packaging and includes, not memory: the
# ordinary run covers them.
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE 'package|layering'
# The fuzzers, as many at a time as there are cores, each for the same time.
fuzzers=(fuzz_receive fuzz_remote_requests fuzz_addresses fuzz_port_names fuzz_presets fuzz_swp08)
pids=()
for ((lane = 0; lane < jobs; ++lane)); do
  mine=()
  for ((i = lane; i < ${#fuzzers[@]}; i += jobs)); do mine+=("${fuzzers[i]}"); done
  [ ${#mine[@]} -eq 0 ] || { scripts/fuzz.sh build-asan "${FUZZ_SECONDS:-60}" "${mine[@]}" & pids+=($!); }
done
for pid in "${pids[@]}"; do wait "$pid"; done

# Qt's libraries are not instrumented: Qt Gui paints large areas and converts
# large images on its own pooled threads, handing the work over through locks
# ThreadSanitizer cannot see, so what the Qt libraries do through its
# interceptors (allocation, copies) is not watched; our own code is.
export TSAN_OPTIONS="halt_on_error=1:ignore_noninstrumented_modules=1:suppressions=$root/tests/sanitizers/tsan.supp"
tsan_tests=(test_link test_transports test_link_trace test_sim test_drivers test_serial_device test_panel test_editing test_display test_remote_wiring)
CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZE=thread -DCORVANE_BENCHMARKS=OFF
cmake --build build-tsan -j"$jobs" --target "${tsan_tests[@]}"
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
