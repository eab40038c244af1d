#!/usr/bin/env bash
# Installs what building and testing Corvane needs on Debian 12 (as root or with sudo).
set -euo pipefail
packages=(build-essential cmake pkg-config qt6-base-dev libftdi1-dev libxkbcommon-dev
          dpkg-dev lintian desktop-file-utils)
if [ "${1:-}" = "--with-display" ]; then
  packages+=(xvfb xdotool imagemagick x11-utils)
fi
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
