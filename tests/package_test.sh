#!/bin/sh
# Builds the Debian package from the build folder into a folder of its own and
# checks it as a user's system would meet it: the programs, the udev rule, the
# desktop entry and its icon where desktops and udev look for them, an entry
# that desktop-file-validate accepts and that names the installed program and
# icon, the icon in the usual sizes from 16 to 512, each the size its folder
# says, AppStream metadata that appstreamcli accepts and that names every USB
# id of the udev rule, the manual pages with the version filled in, a
# machine-readable copyright, the service sandboxed (systemd-analyze security
# below 4), the programs hardened as hardening-check sees it, the runtime
# dependencies, no lintian errors or warnings (nor, in pedantic mode, the
# compiler's notes left in the programs), and, built optimised, an installed
# size of at most 4 MiB.
#   package_test.sh CPACK BUILD_DIR HARDENED VERSION
# HARDENED: all, nofortify (an unoptimised build) or none (sanitizer builds).
set -u
cpack=$1
build=$2
hardened=${3:-all}
version=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

(cd "$build" && "$cpack" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; echo "FAIL: cpack could not build the package"; exit 1; }
deb=$(ls "$work"/out/corvane_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no corvane_*.deb"; exit 1; }

dpkg-deb -c "$deb" | awk '{ print $NF }' >"$work/contents"
icons=$(grep -E '^\./usr/share/icons/hicolor/[0-9]+x[0-9]+/apps/corvane\.png$' "$work/contents")
[ -n "$icons" ] || fail "no icon in usr/share/icons/hicolor/<size>/apps/corvane.png"
for size in 16 22 24 32 48 64 128 256 512; do
  echo "$icons" | grep -qx "./usr/share/icons/hicolor/${size}x${size}/apps/corvane.png" || fail "no ${size}x${size} icon"
done
# The programs hold their servers: no module of their own is installed.
! grep -q '\.so$' "$work/contents" || fail "a shared object is installed: $(grep '\.so$' "$work/contents")"
for path in ./usr/bin/corvane ./usr/bin/corvane-demo ./lib/udev/rules.d/70-corvane.rules \
            ./lib/systemd/system/corvane.service \
            ./usr/share/applications/corvane.desktop ./usr/share/doc/corvane/copyright \
            ./usr/share/man/man1/corvane.1.gz ./usr/share/man/man1/corvane-demo.1.gz \
            ./usr/share/corvane/panel-100.zst ./usr/share/corvane/panel-200.zst ./usr/share/corvane/panel-300.zst \
            ./usr/share/corvane/icon.zst ./usr/share/corvane/translations/corvane_de.qm; do
  grep -qx "$path" "$work/contents" || fail "missing $path"
done
# TAG+="uaccess" only works in rules read before 73-seat-late.rules.
for rule in $(grep -E '^\./lib/udev/rules\.d/' "$work/contents" | grep -v '/$'); do
  name=${rule##*/}
  case $name in *.rules) ;; *) fail "udev ignores $name (not *.rules)";; esac
  [ "$(printf '%s\n%s\n' "$name" 73-seat-late.rules | LC_ALL=C sort | head -n 1)" = "$name" ] ||
    fail "$name sorts after 73-seat-late.rules: uaccess would not apply"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
# The service comes disabled: nothing links it into a target, and no script
# enables it.
grep -q 'wants/' "$work/contents" && fail "the package enables a unit"
for script in postinst preinst; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -t 2>/dev/null | grep -q "$script" && fail "the package has a $script script"
done
unit=$root/lib/systemd/system/corvane.service
if [ -f "$unit" ]; then
  if command -v systemd-analyze >/dev/null 2>&1; then
    # Checked as a user's system would read it, the program where it says.
    sed "s,/usr/bin/corvane,$root/usr/bin/corvane," "$unit" > "$work/corvane.service"
    # It complains on stderr and still exits 0 for a line it cannot read.
    if ! systemd-analyze verify --man=no "$work/corvane.service" >"$work/verify.log" 2>&1 || [ -s "$work/verify.log" ]; then
      cat "$work/verify.log"; fail "systemd-analyze finds fault with corvane.service"
    fi
  fi
  grep -q '^ExecStart=/usr/bin/corvane --headless --listen 9990$' "$unit" ||
    fail "the service does not run corvane headless on 127.0.0.1:9990"
fi
entry=$root/usr/share/applications/corvane.desktop
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects corvane.desktop"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$root/usr/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
  icon_name=$(sed -n 's/^Icon=//p' "$entry")
  [ -n "$icons" ] && [ "$icon_name.png" = corvane.png ] || fail "Icon=$icon_name is not the installed icon"
fi
for icon in $icons; do
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  size_dir=$(echo "$icon" | sed -n 's,.*/hicolor/\([0-9]*x[0-9]*\)/.*,\1,p')
  dims=$(od -An -tu1 -j16 -N8 "$root/$icon" |
         awk '{ printf "%dx%d", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }')
  [ "$dims" = "$size_dir" ] || fail "icon in hicolor/$size_dir is $dims pixels"
done

# AppStream: valid, and every product id the udev rule gives access to is
# among the hardware it says it supports.
metainfo=$(grep -E '^\./usr/share/metainfo/[^/]+\.metainfo\.xml$' "$work/contents" | head -n 1)
if [ -z "$metainfo" ]; then
  fail "no AppStream metadata in usr/share/metainfo"
else
  appstreamcli validate --no-net "$root/$metainfo" || fail "appstreamcli rejects $metainfo"
  ids=$(grep -v '^#' "$root/lib/udev/rules.d/70-corvane.rules" |
        sed -n 's/.*idProduct}=="\([0-9a-f]\{4\}\)".*/\1/p' | sort -u)
  [ -n "$ids" ] || fail "no product ids found in the udev rule"
  for id in $ids; do
    grep -q "<modalias>usb:v0403p$(echo "$id" | tr a-f A-F)d\*</modalias>" "$root/$metainfo" ||
      fail "$metainfo does not provide the udev rule's usb:v0403p${id}d*"
  done
fi

# The manual pages carry the version, not the template's placeholder.
for page in corvane corvane-demo; do
  th=$(zcat "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -m1 '^\.TH')
  case $th in
    *@*) fail "$page.1 is a template: $th" ;;
    *"Corvane $version"*) ;;
    *) fail "$page.1 does not carry version $version: $th" ;;
  esac
done

copyright=$root/usr/share/doc/corvane/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
grep -q '^License: GPL-3+$' "$copyright" || fail "copyright does not say GPL-3+"

# The service's sandbox, as systemd rates it (0 to 10; 100 here means 10.0).
if [ -f "$unit" ] && command -v systemd-analyze >/dev/null 2>&1; then
  systemd-analyze security --offline=yes --threshold=39 "$unit" >"$work/security.log" 2>&1 || {
    tail -n 3 "$work/security.log"; fail "the service is exposed: systemd-analyze security rates it 4 or more"; }
fi

# Hardening as Debian's build flags give it, in both programs. Control-flow
# protection is not among them: Debian 12's C library start files lack it,
# so no program there can be marked with it.
case $hardened in
  all) hardening-check --nocfprotection "$root/usr/bin/corvane" "$root/usr/bin/corvane-demo" ||
         fail "hardening-check finds flags missing" ;;
  nofortify) hardening-check --nocfprotection --nofortify "$root/usr/bin/corvane" "$root/usr/bin/corvane-demo" ||
               fail "hardening-check finds flags missing" ;;
esac

# The installed program starts its router-control server: it listens, or
# says why it cannot (the port taken).
port=$((30000 + $$ % 20000))
QT_QPA_PLATFORM=offscreen timeout -s TERM 3 "$root/usr/bin/corvane-demo" --headless --listen "$port" \
  >"$work/listen.log" 2>&1
grep -qE 'listening on|cannot listen on' "$work/listen.log" ||
  { cat "$work/listen.log"; fail "the installed corvane-demo cannot start its server"; }

# The installed program finds its translations (usr/share/corvane/translations)
# and speaks the user's language; English in the C locale.
env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=de_DE.UTF-8 "$root/usr/bin/corvane-demo" --help >"$work/help.de" 2>&1
grep -q 'Diese Hilfe anzeigen und beenden' "$work/help.de" ||
  { cat "$work/help.de"; fail "the installed corvane-demo does not speak German with LANG=de_DE.UTF-8"; }
env -u LANGUAGE LC_ALL=C "$root/usr/bin/corvane-demo" --help | grep -q 'Show this help and exit' ||
  fail "the installed corvane-demo does not speak English in the C locale"

# The package as shipped (optimised, stripped) fits in 4 MiB as dpkg counts it.
if [ "$hardened" = all ]; then
  size=$(dpkg-deb -f "$deb" Installed-Size)
  [ -n "$size" ] && [ "$size" -le 4096 ] || fail "the package takes ${size:-?} KiB installed, over 4096"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libftdi1 libudev1 libqt6widgets6 libqt6serialport6 libqt6network6; do
  echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done

# Hardening tags (hardening-no-bindnow, ...) are only shown in pedantic mode.
lintian --fail-on error,warning --pedantic --display-info "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
if [ "$hardened" = all ] && grep -q 'hardening-' "$work/lintian.log"; then
  cat "$work/lintian.log"; fail "lintian finds the programs not hardened"
fi
if grep -q 'binary-has-unneeded-section' "$work/lintian.log"; then
  cat "$work/lintian.log"; fail "lintian finds sections Debian strips left in the programs"
fi

exit "$failed"
