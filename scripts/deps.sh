#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, with --test those the tests need too, and any
# further packages named. Only what is missing is installed; uses sudo when not root.
# Usage: deps.sh [--test] [PACKAGE...]
set -euo pipefail

build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev
       qt6-qpa-plugins libpulse-dev libsndfile1-dev libsamplerate0-dev libcanberra-dev libxcb1-dev
       fonts-liberation2 sound-theme-freedesktop)
test=(clang clang-format libclang-rt-14-dev xvfb x11-utils x11-xserver-utils xdotool wmctrl
      openbox pulseaudio pulseaudio-utils
      libatspi2.0-dev at-spi2-core dbus-daemon dbus-bin libxcb-xtest0-dev
      pipewire pipewire-pulse wireplumber
      dpkg-dev file lintian desktop-file-utils appstream man-db)

wanted=("${build[@]}")
if [[ "${1:-}" == "--test" ]]; then
    wanted+=("${test[@]}")
    shift
fi
wanted+=("$@")

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
