#!/usr/bin/env bash
# Takes screenshots of the routing grid under Xvfb (xvfb), at the usual
# scale and at twice it (QT_SCALE_FACTOR=2): the grid test's Screenshot
# case sets long port names, a pending route, armed crosspoints and a
# locked output on the simulated unit, and writes the window's picture.
#   scripts/screenshot-grid.sh [TEST_GRID] [OUT_1X] [OUT_2X]
# (defaults: build/tests/test_grid docs/grid.png docs/grid@2x.png)
set -euo pipefail
test_grid=${1:-build/tests/test_grid}
out1=${2:-docs/grid.png}
out2=${3:-docs/grid@2x.png}
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
read -r number <"$work/displayfd"
export DISPLAY=":$number"
for scale in 1 2; do
  out=$out1
  [ "$scale" = 2 ] && out=$out2
  CORVANE_GRID_SHOT=$(realpath -m "$out") QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
    "$test_grid" Screenshot >/dev/null
  echo "$out"
done
exit 0
