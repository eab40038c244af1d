#!/usr/bin/env bash
# Installs what building and testing Corvane needs on Debian 12 (as root or with sudo).
set -euo pipefail
# xvfb, libx11-dev and libxtst-dev: the tests that need a real X server (and a
# real pointer on it) run on a private Xvfb.
# ninja-build: the build presets' generator; clang-format-14: the format check;
# qt6-l10n-tools (lupdate, lrelease) and qt6-tools-dev (their CMake
# functions): the translations and their template. The package test: lintian, desktop-file-validate,
# appstreamcli (appstream), hardening-check (devscripts), systemd-analyze
# (systemd). umockdev: libudev on made-up devices (test_usb_udev).
packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-serialport-dev libftdi1-dev libusb-1.0-0-dev libudev-dev libzstd-dev
          umockdev libumockdev-dev
          libxkbcommon-dev dpkg-dev lintian desktop-file-utils appstream devscripts systemd xvfb libx11-dev libxtst-dev
          clang-format-14 qt6-l10n-tools qt6-tools-dev)
# --with-display: what screenshots and benchmarks need besides;
# --with-sanitizers: clang and its sanitizer and libFuzzer runtimes.
for option in "$@"; do
  case "$option" in
    --with-display) packages+=(xvfb xdotool imagemagick x11-utils) ;;
    --with-sanitizers) packages+=(clang libclang-rt-14-dev) ;;
    *) echo "setup-debian.sh: unknown option $option" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
