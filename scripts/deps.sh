#!/usr/bin/env bash
# Installs the Debian packages (12 or 13) the build needs, with --test those the tests need too, with
# --bench those the benchmarks need (the peer they measure against, the probe's headers, the
# analysis's Python), with --chroot what scripts/chroot.sh needs (debootstrap), with --screenshot
# what scripts/screenshot.sh needs (ImageMagick), with --load what `scripts/test.sh --repeat`
# loads the processors with (stress-ng), and any further packages named. Only what is missing is
# installed; uses sudo when not root.
#
# With --path-dir DIR, DIR is then filled with links to the programs that a fresh machine would
# have after this install: those of the packages named here and of what they depend on, and
# Debian's essential and required set. A run with PATH=DIR finds nothing that was installed by
# hand, so a program missing from these lists fails here as it would on a fresh machine.
# With --closure, installs nothing and prints those packages instead, a line each.
#
# Usage: deps.sh [--test] [--bench] [--chroot] [--screenshot] [--load]
#                [--path-dir DIR | --closure] [PACKAGE...]
set -euo pipefail

build=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev
       qt6-qpa-plugins qt6-wayland libpulse-dev libsndfile1-dev libsamplerate0-dev libcanberra-dev libxcb1-dev
       libwayland-dev fonts-liberation2 sound-theme-freedesktop libcanberra-pulse libxcursor1)
# llvm brings llvm-symbolizer, without which the sanitizers cannot name the functions their leak
# suppressions name. adwaita-icon-theme (the icons of Qt's GNOME-style title bar buttons) and
# fonts-cantarell (its title's font) are what every GNOME desktop has. tesseract reads the
# title bars.
test=(git clang clang-format libclang-rt-dev llvm xvfb x11-utils x11-xserver-utils xdotool wmctrl
      openbox pulseaudio pulseaudio-utils
      libatspi2.0-dev at-spi2-core dbus-daemon dbus-bin playerctl libxcb-xtest0-dev libsm-dev
      pipewire pipewire-pulse wireplumber weston adwaita-icon-theme fonts-cantarell
      dpkg-dev file lintian desktop-file-utils appstream man-db fonts-noto-cjk
      tesseract-ocr tesseract-ocr-eng tesseract-ocr-fra)
bench=(gtick libxcb-damage0-dev python3 python3-matplotlib stress-ng)
# scripts/chroot.sh: another Debian release's system, made to run the test command in.
chroot=(debootstrap)
# scripts/screenshot.sh: ImageMagick's import takes the README's pictures.
screenshot=(imagemagick)
# scripts/test.sh --repeat: every processor kept busy beside the tests.
load=(stress-ng)

wanted=("${build[@]}")
path_dir=
closure=false
while [[ $# -gt 0 ]]; do
    case "$1" in
    --test) wanted+=("${test[@]}"); shift ;;
    --bench) wanted+=("${bench[@]}"); shift ;;
    --chroot) wanted+=("${chroot[@]}"); shift ;;
    --screenshot) wanted+=("${screenshot[@]}"); shift ;;
    --load) wanted+=("${load[@]}"); shift ;;
    --path-dir) path_dir=$2; shift 2 ;;
    --closure) closure=true; shift ;;
    *) break ;;
    esac
done
wanted+=("$@")

# The packages a fresh machine has after the install: Debian's base set, and those named with
# what they depend on (recommends are not installed, so they do not count).
packages() {
    local base
    mapfile -t base < <(dpkg-query -W -f='${Package} ${Essential} ${Priority}\n' |
        awk '$2 == "yes" || $3 == "required" { print $1 }')
    apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances "${wanted[@]}" "${base[@]}" |
        grep '^[a-z0-9]' | sort -u
}
if $closure; then
    packages
    exit 0
fi

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
[[ -n "$path_dir" ]] || exit 0

mapfile -t packages < <(packages)

# Their programs, under the names the PATH gives them: a program that the alternatives system or
# another link names (awk, c++) counts when the file it leads to is one of these packages'.
mkdir -p "$path_dir"
find "$path_dir" -mindepth 1 -maxdepth 1 -type l -delete
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C # one order for sort and join
{ dpkg-query -L "${packages[@]}" 2>/dev/null || true; } | grep -E '^/(usr/)?(s?bin|games)/[^/]+$' |
    xargs -d '\n' realpath -m -- | sort -u >"$work/owned"
for folder in /usr/sbin /usr/bin /usr/games; do
    [[ -d "$folder" ]] && find "$folder" -mindepth 1 -maxdepth 1 \( -type f -o -type l \)
done | sort >"$work/names"
xargs -d '\n' realpath -m -- <"$work/names" | paste -d '\t' "$work/names" - | sort -t $'\t' -k2,2 |
    join -t $'\t' -1 2 -2 1 -o 1.1 - "$work/owned" | awk -F/ '!seen[$NF]++' |
    xargs -d '\n' -r ln -s -t "$path_dir" --
echo "PATH for a fresh machine: $(find "$path_dir" -mindepth 1 -maxdepth 1 | wc -l) programs of" \
    "${#packages[@]} packages, in $path_dir"
