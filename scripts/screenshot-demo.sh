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
. "$(dirname "$0")/window-shot.sh"
# The first status tick (250 ms after start) lights input 1 and the outputs it
# feeds.
shot screenshot-demo.sh Corvane 0.5 1 "$out1" "$demo"
shot screenshot-demo.sh Corvane 0.5 2 "$out2" "$demo"
