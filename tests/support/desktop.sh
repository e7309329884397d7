#!/usr/bin/env bash
# Runs a command on a private X desktop: an Xvfb screen with a window manager, as a user's
# desktop would have. Usage: desktop.sh [--size WxH] -- command args...
# Exports DISPLAY for the command; stops the desktop afterwards and returns the command's status.
set -euo pipefail

size=1280x800
while [[ $# -gt 0 ]]; do
    case "$1" in
    --size) size=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "desktop.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ $# -gt 0 ]] || { echo "usage: desktop.sh [--size WxH] -- command..." >&2; exit 2; }

source "$(dirname "$0")/need.sh"
need Xvfb xvfb
need openbox openbox
need xprop x11-utils
need xset x11-xserver-utils

work=$(mktemp -d "${TMPDIR:-/tmp}/metronome-desktop.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# -displayfd picks a free display number, so parallel tests never collide.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.05
done
[[ -s "$work/display" ]] || { echo "desktop.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export METRONOME_DISPLAY_PID=${pids[0]} # the X server, whose work the benchmarks count too
unset WAYLAND_DISPLAY # run from a Wayland session, programs would otherwise go there

# A window manager gives windows their frames, title bars and the close command. Openbox shows
# minimise and maximise buttons even on windows that ask for none, so its title bar is set to
# the icon, the title and the close button, as the other desktops show such windows.
mkdir -p "$work/config/openbox"
sed 's|<titleLayout>.*</titleLayout>|<titleLayout>NLC</titleLayout>|' /etc/xdg/openbox/rc.xml \
    >"$work/config/openbox/rc.xml"
XDG_CONFIG_HOME="$work/config" openbox --sm-disable --config-file "$work/config/openbox/rc.xml" \
    >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done

# No key repeat: a key a test leaves pressed must not type on into the next window.
xset r off 2>/dev/null || true

status=0
"$@" || status=$?
exit "$status"
