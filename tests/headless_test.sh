#!/usr/bin/env bash
# corvane as a service: no display of any kind, the server alone.
#  1. corvane-demo --headless --listen: a client (bash's /dev/tcp) gets the
#     state, routes output 5 from input 3 and names input 1; the frame reaches
#     the simulated unit; SIGTERM ends the program with status 0, and it
#     saves the name (in the demo's own file, not in the real units' one) and
#     closes the unit on its way out.
#  2. corvane --headless --listen with no unit: "Unable to connect to patch
#     bay" and the reason on standard error, and it keeps looking.
#   headless_test.sh PATH/TO/corvane-demo PATH/TO/corvane
set -u
demo=$1
corvane=$2
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# Starts "$@" with no display on a free port; sets pid and port. The program
# says where it listens on standard error once it does.
start() {
  local out=$1; shift
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + (RANDOM % 30000)))
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" \
      QT_LOGGING_RULES='corvane.link=true' "$@" --listen "$port" >"$out" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
      grep -q "listening on 127.0.0.1:$port" "$out" && return 0
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=
  done
  return 1
}

# Ends the program with SIGTERM; its exit status is left in ended.
stop() {
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { fail "$1 did not end on SIGTERM"; kill -KILL "$pid"; }
  wait "$pid"; ended=$?
  pid=
}

# Reads blocks from fd 3 until one equal to $1 has come (10 s at most).
expect_block() {
  local block="" line
  while IFS= read -r -t 10 line <&3; do
    if [ -z "$line" ]; then
      [ "$block" = "$1" ] && return 0
      block=""
    else
      block+="${block:+|}$line"
    fi
  done
  return 1
}

# 1. The demo, served.
out=$work/demo.log
if ! start "$out" "$demo" --headless; then
  fail "corvane-demo --headless did not start listening"; cat "$out"; exit 1
fi
exec 3<>"/dev/tcp/127.0.0.1/$port"
expect_block "VIDEO OUTPUT ROUTING:|0 0|1 0|2 2|3 -1|4 4|5 4|6 -1|7 6" || fail "no routing in the status dump"
expect_block "END PRELUDE:" || fail "no end of the status dump"
printf 'VIDEO OUTPUT ROUTING:\n4 2\n\n' >&3
expect_block "ACK" || fail "the route was not acknowledged"
expect_block "VIDEO OUTPUT ROUTING:|4 2" || fail "no update for the route"
printf 'INPUT LABELS:\n0 Camera 1\n\n' >&3
expect_block "ACK" || fail "the name was not acknowledged"
expect_block "INPUT LABELS:|0 Camera 1" || fail "no update for the name"
for _ in $(seq 50); do grep -q 'sent 52 24 76' "$out" && break; sleep 0.1; done
grep -q 'sent 52 24 76' "$out" || fail "the route frame did not reach the unit"
stop corvane-demo
exec 3<&-
[ "$ended" -eq 0 ] || fail "corvane-demo ended with $ended after SIGTERM, not 0 (a clean end)"
grep -q 'device closed (shutdown)' "$out" || fail "the unit was not closed on SIGTERM"
grep -q '^input1=Camera 1$' "$work/config/corvane/demo-port-names.ini" 2>/dev/null ||
  fail "the port name was not saved in demo-port-names.ini on SIGTERM"
[ -e "$work/config/corvane/port-names.ini" ] &&
  fail "corvane-demo wrote the real units' port-names.ini"
[ "$status" -eq 0 ] || { echo "--- corvane-demo:"; cat "$out"; }

# 2. corvane with no unit: it says so, and looks on.
out=$work/corvane.log
if ! start "$out" "$corvane" --headless; then
  fail "corvane --headless did not start listening"; cat "$out"; exit 1
fi
grep -q 'Unable to connect to patch bay (not found: the first FTDI chip)' "$out" ||
  fail "no 'Unable to connect to patch bay' and its reason on standard error"
sleep 3
kill -0 "$pid" 2>/dev/null || fail "corvane ended without a unit"
grep -q 'searching for the first FTDI chip' "$out" || fail "corvane is not looking for the unit"
stop corvane
[ "$status" -eq 0 ] || { echo "--- corvane:"; cat "$out"; }
exit "$status"
