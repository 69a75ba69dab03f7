#!/usr/bin/env bash
# Installs every Debian package the project needs when one is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev libavcodec-extra
  qt6-base-dev qt6-multimedia-dev libqt6multimediawidgets6 qt6-qpa-plugins
  gstreamer1.0-plugins-good gstreamer1.0-libav
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  parallel
  clang-format ccache
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
