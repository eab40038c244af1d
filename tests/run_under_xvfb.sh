#!/bin/sh
# Runs a program on a private Xvfb (on a display number it picks itself, so
# runs in parallel do not collide) with Qt's X11 platform, then stops it. The
# screen is large enough for the window at three times its size.
#   run_under_xvfb.sh PROGRAM [ARGS...]
set -u
command -v Xvfb >/dev/null || { echo "run_under_xvfb.sh: Xvfb is not installed (Debian: xvfb)"; exit 1; }
work=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r number <"$work/displayfd" || { cat "$work/xvfb.log"; echo "run_under_xvfb.sh: Xvfb did not start"; exit 1; }
DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
