#!/bin/sh
# The translation template: the build writes it (corvane_lupdate, part of
# update_translations: Qt's lupdate over the sources with user-visible
# texts; the languages' files in the source tree are left alone here), and it
# holds the texts
# of the window, the start-up box, the port-names dialog, the routing grid
# (presets, recalls, take mode, the change list) and the command line, each in
# English as the program shows it. A text behind a wrapper lupdate does not
# know (a function of one's own around translate()) is missing here.
#   translation_template_test.sh BUILD_DIR TEMPLATE
set -u
build=$1
template=$2
rm -f "$template"
mkdir -p "$(dirname "$template")"
if ! cmake --build "$build" --target corvane_lupdate >"$template.log" 2>&1; then
  cat "$template.log"
  echo "FAIL: corvane_lupdate did not run"
  exit 1
fi
status=0
for text in \
  'Unable to connect to patch bay' \
  '<source>Error</source>' \
  'Power switch' \
  'Port names…' \
  '<source>Port names</source>' \
  '1 to 64 characters each, no control characters.' \
  'Show this help and exit.' \
  'Use the chip with this serial number.' \
  'Choose the unit by --serial or by --device-index, not both.' \
  "Try &apos;%1 --help&apos; for more information." \
  'the panel needs a display (X11 or Wayland)' \
  'no unit found: no USB device with FTDI&apos;s vendor id 0403 is attached.' \
  'the port must be a number from 1 to 65535' \
  '<source>Routing grid</source>' \
  'The unit is away: the grid is disabled until it is back.' \
  '<source>Take mode</source>' \
  '<source>Take (%1)</source>' \
  'Routing read from the unit' \
  'Undone: %1.' \
  '%1 recalled: all %2 routes confirmed by the unit.' \
  'skipped, locked by a remote client: %1' \
  '<source>Recall preset</source>' \
  '<source>Routing changes, newest first</source>' \
  '<source>unit</source>' \
  '<source>take</source>' \
  '<source>Output %1</source>' \
  'Only these clients may connect to the server' \
  '--recall: cannot read the presets file %1 (%2)'; do
  grep -qF -- "$text" "$template" || { echo "FAIL: not in the template: $text"; status=1; }
done
# A template: no language, nothing translated yet.
grep -q '<TS version="[0-9.]*">' "$template" || { echo "FAIL: the template names a language"; status=1; }
[ "$status" -eq 0 ] || head -40 "$template"
exit "$status"
