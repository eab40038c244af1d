#!/usr/bin/env bash
# Runs every benchmark once, briefly (CORVANE_BENCH_SMOKE=1: a few rounds
# each; bench_panel one launch of each program), to show that each still
# runs to its end. Fails when one crashes or ends with an error, never on a
# figure: the figures of so short a run mean nothing (scripts/run-benchmarks.sh
# measures). CI runs it on the developer build.
# Usage: scripts/bench-smoke.sh [BUILD_DIR]   (default: build, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime XDG_CONFIG_HOME=$runtime/config
export CORVANE_BENCH_SMOKE=1 BENCH_PANEL_RUNS=1 QT_QPA_PLATFORM=offscreen
# bench_panel starts a private Xvfb of its own when no display is set.
unset DISPLAY
benches=(bench_link bench_recall bench_click bench_remote bench_remote_grid bench_artwork bench_idle bench_presets_file)
# bench_panel watches the programs' windows on an X server (it starts Xvfb).
[ -x "$build/bench/bench_panel" ] && benches+=(bench_panel)
failed=()
for bench in "${benches[@]}"; do
  start=$SECONDS
  if "$build/bench/$bench" >"$runtime/$bench.out" 2>&1; then
    echo "$bench: ran ($((SECONDS - start)) s)"
  else
    status=$?
    echo "$bench: FAILED with status $status; its output:"
    cat "$runtime/$bench.out"
    failed+=("$bench")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "benchmarks that failed: ${failed[*]}" >&2; exit 1; }
