# Sourced by the screenshot scripts (xvfb, xdotool, imagemagick): starts an
# Xvfb of 3840x2160 for the rest of the calling script, and gives it
#   shot NAME WINDOW SETTLE SCALE OUT PROGRAM [ARG...]
# which runs PROGRAM at QT_SCALE_FACTOR=SCALE, waits for its visible window
# titled WINDOW, lets it settle for SETTLE seconds, and saves that window to
# OUT. NAME prefixes the error messages. The caller sets XDG_RUNTIME_DIR (and
# whatever else the program reads) and `work`, a folder of its own.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
xvfb=$!
app=""
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
read -r number <"$work/displayfd"
export DISPLAY=":$number"

shot() { # NAME WINDOW SETTLE SCALE OUT PROGRAM [ARG...]
  local name=$1 window=$2 settle=$3 scale=$4 out=$5
  shift 5
  QT_SCALE_FACTOR=$scale "$@" &
  app=$!
  local wid=""
  for _ in $(seq 50); do
    wid=$(xdotool search --onlyvisible --name "^$window\$" 2>/dev/null | head -n1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "$name: no window" >&2; exit 1; }
  sleep "$settle"
  import -window "$wid" "$out"
  kill "$app"; wait "$app" 2>/dev/null || true
  app=""
  echo "$out"
}
