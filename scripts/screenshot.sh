#!/usr/bin/env bash
# Takes the README's screenshot: the window as a user first sees it, on a private X desktop.
# Usage: scripts/screenshot.sh [--scale FACTOR] [BUILD_DIR] [OUTPUT.png]
# --scale 2 shows the window as a desktop scaled to twice the size does.
set -euo pipefail
cd "$(dirname "$0")/.."
scale=1
if [[ "${1:-}" == "--scale" ]]; then
    scale=$2
    shift 2
fi
scripts/deps.sh --test --screenshot
build=${1:-build}
output=$(realpath -m "${2:-docs/window.png}")
program=$(realpath "$build/program")

shoot() {
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' RETURN
    cp -r "$program"/. "$folder"
    (cd "$folder" && XDG_RUNTIME_DIR="$folder" QT_SCALE_FACTOR="$scale" ./metronome) &
    pid=$!
    window=$(xdotool search --sync --onlyvisible --name '^Métronome Kalvetro$' | head -n1)
    sleep 1 # let the first paint settle
    # The window with its frame, as the window manager draws it.
    frame=$(xwininfo -id "$window" -tree | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    import -window "$frame" "$output"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
export -f shoot
export program output scale
tests/support/desktop.sh --size 1280x960 -- bash -c shoot
echo "wrote $output"
