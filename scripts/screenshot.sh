#!/usr/bin/env bash
# Takes the README's screenshot: the window as a user first sees it, on a private X desktop.
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test imagemagick # ImageMagick's import takes the picture
build=${1:-build}
output=$(realpath -m "${2:-docs/window.png}")
program=$(realpath "$build/program")

shoot() {
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' RETURN
    cp -r "$program"/. "$folder"
    (cd "$folder" && XDG_RUNTIME_DIR="$folder" ./metronome) &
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
export program output
tests/support/desktop.sh --size 640x480 -- bash -c shoot
echo "wrote $output"
