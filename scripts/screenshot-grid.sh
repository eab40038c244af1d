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
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
xvfb=$!
app=""
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
read -r number <"$work/displayfd"
export DISPLAY=":$number"

shot() { # SCALE OUT
  QT_SCALE_FACTOR=$1 "$demo" --grid &
  app=$!
  wid=""
  for _ in $(seq 50); do
    wid=$(xdotool search --onlyvisible --name '^Routing grid$' 2>/dev/null | head -n1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "screenshot-grid.sh: no window" >&2; exit 1; }
  # The unit's first status frame fills the grid.
  sleep 1
  import -window "$wid" "$2"
  kill "$app"; wait "$app" 2>/dev/null || true
  app=""
  echo "$2"
}
shot 1 "$out1"
shot 2 "$out2"
