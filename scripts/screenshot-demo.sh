#!/usr/bin/env bash
# Takes a screenshot of corvane-demo under Xvfb (xvfb, xdotool, imagemagick,
# x11-utils): scripts/screenshot-demo.sh build/app/corvane-demo docs/panel.png
set -euo pipefail
demo=${1:-build/app/corvane-demo}
out=${2:-docs/panel.png}
export DISPLAY=:97
export XDG_RUNTIME_DIR=$(mktemp -d)
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
sleep 1
"$demo" &
app=$!
wid=""
for _ in $(seq 50); do
  wid=$(xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null | head -n1) && [ -n "$wid" ] && break
  sleep 0.1
done
# The first status tick (250 ms after start) lights input 1 and the outputs it feeds.
sleep 0.5
import -window "$wid" "$out"
echo "$out"
