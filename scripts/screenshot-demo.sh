#!/usr/bin/env bash
# Takes screenshots of corvane-demo under Xvfb (xvfb, xdotool, imagemagick):
# at the usual scale and at twice it (QT_SCALE_FACTOR=2), as a 4K screen at
# 200 % shows it.
#   scripts/screenshot-demo.sh [DEMO] [OUT_1X] [OUT_2X]
# (defaults: build/app/corvane-demo docs/panel.png docs/panel@2x.png)
set -euo pipefail
demo=${1:-build/app/corvane-demo}
out1=${2:-docs/panel.png}
out2=${3:-docs/panel@2x.png}
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
xvfb=$!
app=""
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
read -r number <"$work/displayfd"
export DISPLAY=":$number"

shot() { # SCALE OUT
  QT_SCALE_FACTOR=$1 "$demo" &
  app=$!
  wid=""
  for _ in $(seq 50); do
    wid=$(xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null | head -n1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "screenshot-demo.sh: no window" >&2; exit 1; }
  # The first status tick (250 ms after start) lights input 1 and the outputs it feeds.
  sleep 0.5
  import -window "$wid" "$2"
  kill "$app"; wait "$app" 2>/dev/null || true
  app=""
  echo "$2"
}
shot 1 "$out1"
shot 2 "$out2"
