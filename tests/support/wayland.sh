#!/usr/bin/env bash
# Runs a command on a private Wayland desktop: weston's headless compositor with its desktop
# shell, drawing in memory (pixman) so that weston-screenshooter can take pictures of it.
# Usage: wayland.sh [--scale N] [--size WxH] -- command args...
# --scale N gives the output N device pixels per logical pixel, as a HiDPI screen does.
# Exports WAYLAND_DISPLAY (a full path, so that programs with a runtime folder of their own still
# find it) and unsets DISPLAY, so that nothing can fall back to X11; stops the compositor
# afterwards and returns the command's status. The desktop's background is plain magenta
# (0xff00ff) with no panel, so that a test can tell its windows from it.
set -euo pipefail

scale=1
size=1024x768
while [[ $# -gt 0 ]]; do
    case "$1" in
    --scale) scale=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "wayland.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ $# -gt 0 ]] || { echo "usage: wayland.sh [--scale N] [--size WxH] -- command..." >&2; exit 2; }
source "$(dirname "$0")/need.sh"
need weston weston
need weston-screenshooter weston

work=$(mktemp -d "${TMPDIR:-/tmp}/metronome-wayland.XXXXXX")
chmod 0700 "$work"
pid=
cleanup() {
    [[ -z "$pid" ]] || { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xffff00ff
panel-position=none
locking=false
[input-method]
path=
INI
# --debug lets clients take screenshots.
XDG_RUNTIME_DIR=$work weston --config="$work/weston.ini" --backend=headless-backend.so \
    --use-pixman --width="${size%x*}" --height="${size#*x}" --scale="$scale" \
    --socket=wayland-test --debug --log="$work/weston.log" </dev/null >/dev/null 2>&1 &
pid=$!
for _ in $(seq 200); do
    [[ -S "$work/wayland-test" ]] && grep -q 'launching.*weston-desktop-shell' "$work/weston.log" 2>/dev/null &&
        break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
[[ -S "$work/wayland-test" ]] || { echo "wayland.sh: weston did not start" >&2; cat "$work/weston.log" >&2; exit 1; }
sleep 0.5 # the shell's background comes a moment after the shell starts

export WAYLAND_DISPLAY=$work/wayland-test
unset DISPLAY
status=0
"$@" || status=$?
exit "$status"
