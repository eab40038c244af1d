#!/usr/bin/env bash
# Takes screenshots of corvane-demo's routing grid (--grid) under Xvfb (xvfb,
# xdotool, imagemagick), at the usual scale and at twice it
# (QT_SCALE_FACTOR=2), with a few port names and presets set for the
# simulated unit in a configuration folder of its own.
#   scripts/screenshot-grid.sh [DEMO] [OUT_1X] [OUT_2X]
# (defaults: build/app/corvane-demo docs/grid.png docs/grid@2x.png)
set -euo pipefail
demo=${1:-build/app/corvane-demo}
out1=${2:-docs/grid.png}
out2=${3:-docs/grid@2x.png}
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/corvane"
cat >"$XDG_CONFIG_HOME/corvane/demo-port-names.ini" <<'NAMES'
[unit-SIM00001]
input1=Desk
input2=Cam 1
input3=Cam 2
input4=Playback
output1=Programme
output2=Preview
output6=Stage left
output7=Stage right
NAMES
cat >"$XDG_CONFIG_HOME/corvane/demo-presets.json" <<'PRESETS'
{"version": 1,
 "units": {"SIM00001": [
    {"name": "Show A", "routes": [3, 3, 0, null, 1, 2, 8, 0]},
    {"name": "Rehearsal", "routes": [1, 2, 3, 4, 5, 6, 7, 8]},
    {"name": "All off", "routes": [0, 0, 0, 0, 0, 0, 0, 0]}
 ]}}
PRESETS
. "$(dirname "$0")/window-shot.sh"
# The unit's first status frame fills the grid.
shot screenshot-grid.sh "Routing grid" 1 1 "$out1" "$demo" --grid
shot screenshot-grid.sh "Routing grid" 1 2 "$out2" "$demo" --grid
