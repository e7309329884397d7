#!/usr/bin/env bash
# Takes the README's screenshot: the window as a user first sees it, on a private X desktop.
# Usage: scripts/screenshot.sh [--scale FACTOR] [--dark] [--wayland] [BUILD_DIR] [OUTPUT.png]
# --scale 2 shows the window as a desktop scaled to twice the size does; --dark as a desktop with
# a dark colour scheme does (a KDE one, which Qt reads without a plugin of its own); --wayland on a
# Wayland desktop that leaves the title bar to the program (weston's), at the compositor's scale.
set -euo pipefail
cd "$(dirname "$0")/.."
scale=1
dark=false
wayland=false
while [[ "${1:-}" == --* ]]; do
    case "$1" in
    --scale) scale=$2; shift 2 ;;
    --dark) dark=true; shift ;;
    --wayland) wayland=true; shift ;;
    *) echo "screenshot.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
scripts/deps.sh --test --screenshot
build=${1:-build}
output=$(realpath -m "${2:-docs/window.png}")
program=$(realpath "$build/program")

shoot() {
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' RETURN
    cp -r "$program"/. "$folder"
    local theme=()
    if $dark; then
        mkdir "$folder/config"
        cat > "$folder/config/kdeglobals" <<'END'
[Colors:Window]
BackgroundNormal=50,50,50
ForegroundNormal=238,238,236
[Colors:Button]
BackgroundNormal=58,58,58
ForegroundNormal=238,238,236
[Colors:View]
BackgroundNormal=36,36,36
ForegroundNormal=238,238,236
[Colors:Selection]
BackgroundNormal=48,124,173
ForegroundNormal=255,255,255
END
        theme=(XDG_CONFIG_HOME="$folder/config" XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
               KDE_FULL_SESSION=true)
    fi
    (cd "$folder" && env "${theme[@]}" XDG_RUNTIME_DIR="$folder" QT_SCALE_FACTOR="$scale" \
        ./metronome) &
    pid=$!
    window=$(xdotool search --sync --onlyvisible --name '^Métronome Kalvetro$' | head -n1)
    sleep 1 # let the first paint settle
    # The window with its frame, as the window manager draws it.
    frame=$(xwininfo -id "$window" -tree | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    import -window "$frame" "$output"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
# On weston: the whole screen, cut down to the window (all that is not the plain background).
shoot_wayland() {
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' RETURN
    cp -r "$program"/. "$folder"
    (cd "$folder" && XDG_RUNTIME_DIR="$folder" ./metronome) &
    pid=$!
    sleep 3 # the window is shown and painted
    (cd "$folder" && weston-screenshooter)
    convert "$folder"/wayland-screenshot*.png -trim +repage "$output"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
export -f shoot shoot_wayland
export program output scale dark
if $wayland; then
    tests/support/wayland.sh --scale "$scale" -- bash -c shoot_wayland
else
    tests/support/desktop.sh --size 1280x960 -- bash -c shoot
fi
echo "wrote $output"
