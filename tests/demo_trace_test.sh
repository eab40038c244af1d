#!/bin/sh
# Runs corvane-demo with the protocol trace switched on through Qt's logging
# rules and looks for the opening exchange with the simulated unit: our status
# request, the unit's status frame (the demo's routing) and our acknowledgement.
# The demo runs until it is quit: it is ended with SIGTERM once the lines are
# there (or after a generous time, for a loaded machine), as a logout would,
# and must close the device on its way out.
#   demo_trace_test.sh PATH/TO/corvane-demo
set -u
demo=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# Routing of the demo: outputs 1..8 fed by inputs 1, 1, 3, none, 5, 5, none, 7.
want_request='sent 53 00 53'
want_status='received 53 00 00 02 08 04 04 08 06 73'
want_ack='sent 41 00 41'
want_close='device closed (shutdown)'

QT_LOGGING_RULES='corvane.*=true' "$demo" >"$out" 2>&1 &
pid=$!
waited=0
while [ "$waited" -lt 120 ]; do
  if grep -q "$want_ack" "$out" || ! kill -0 "$pid" 2>/dev/null; then
    break
  fi
  sleep 0.5
  waited=$((waited + 1))
done
kill -TERM "$pid" 2>/dev/null
waited=0
while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 120 ]; do
  sleep 0.5
  waited=$((waited + 1))
done
if kill -0 "$pid" 2>/dev/null; then
  echo "corvane-demo did not end on SIGTERM"
  kill -KILL "$pid"
fi
wait "$pid" 2>/dev/null

stamp='corvane\.link: [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9]'
status=0
for line in "$want_request" "$want_status" "$want_ack" "$want_close"; do
  if ! grep -q "^$stamp $line\$" "$out"; then
    echo "missing from the trace: $line"
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "--- output of corvane-demo:"
  cat "$out"
fi
exit "$status"
