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
# Under AddressSanitizer, what Qt's X11 platform brings along: libxkbcommon-x11
# (its keyboard set-up) passes strndup a name that ends at the length given
# rather than at a NUL, which is allowed but what strict_string_checks reports;
# and libdbus keeps a buffer to the end (sanitizers/lsan.supp).
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/sanitizers/lsan.supp"
fi
DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
