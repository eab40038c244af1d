#!/bin/sh
# corvane and corvane-demo start without Qt Network: neither needs it (nor
# anything that needs it), and the server's module, which reads --listen and
# --allow, does.
# Usage: without_network_test.sh CORVANE CORVANE_DEMO SERVER_MODULE
set -eu
for program in "$1" "$2"; do
    if ldd "$program" | grep -q 'libQt6Network'; then
        echo "$program loads Qt Network:" >&2
        ldd "$program" | grep 'libQt6Network' >&2
        exit 1
    fi
done
if ! readelf -d "$3" | grep -q 'NEEDED.*libQt6Network'; then
    echo "$3 does not need Qt Network: is this the server?" >&2
    exit 1
fi
echo "corvane and corvane-demo start without Qt Network"
