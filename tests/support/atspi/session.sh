#!/usr/bin/env bash
# Runs a command with a private accessibility bus, as a desktop session with a screen reader has:
# one D-Bus daemon that serves as both session bus and AT-SPI bus, and the AT-SPI registry on it.
# Usage: session.sh --bus-service PATH [--portal PORTAL] -- command args...
# PATH is metronome_atspi_bus (atspibus.cpp), which answers programs that ask for the AT-SPI bus.
# PORTAL, when given, is metronome_portal_settings (portalsettings.cpp): the desktop portal's
# settings of a GNOME session.
# Exports DBUS_SESSION_BUS_ADDRESS and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 for the command; stops
# the bus afterwards and returns the command's status.
#
# AT_SPI_BUS_ADDRESS is not exported: Qt 6.4 connects to such a bus but never registers with it
# (it announces the connection before anyone listens), while it does when it asks org.a11y.Bus.
#
# The stock buses only let their own user in, and the stock AT-SPI bus launcher cannot be told
# otherwise; our bus accepts every local user, so a program run as another user (a test of a
# folder it may not write to) is still seen by the screen reader run as us.
set -euo pipefail

service=
portal=
while [[ $# -gt 0 ]]; do
    case "$1" in
    --bus-service) service=$2; shift 2 ;;
    --portal) portal=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "session.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ -n "$service" && $# -gt 0 ]] || { echo "usage: session.sh --bus-service PATH [--portal PORTAL] -- command..." >&2; exit 2; }

source "$(dirname "$0")/../need.sh"
need dbus-daemon dbus-daemon
need dbus-send dbus-bin
need /usr/libexec/at-spi2-registryd at-spi2-core

work=$(mktemp -d "${TMPDIR:-/tmp}/metronome-atspi.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work" # other users reach the socket inside

cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

# No --fork: the daemon stays our child, so it is stopped with us. It prints its address once
# it listens.
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address=3 \
    3>"$work/address" </dev/null >"$work/dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do
    [[ -s "$work/address" ]] && break
    sleep 0.05
done
[[ -s "$work/address" ]] || { echo "session.sh: dbus-daemon did not start" >&2; cat "$work/dbus.log" >&2; exit 1; }
address=$(head -n1 "$work/address")
chmod 0666 "$work/bus"
export DBUS_SESSION_BUS_ADDRESS=$address
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

"$service" "$address" </dev/null >"$work/service.log" 2>&1 &
pids+=($!)

if [[ -n "$portal" ]]; then
    "$portal" </dev/null >"$work/portal.log" 2>&1 &
    pids+=($!)
fi

AT_SPI_BUS_ADDRESS=$address /usr/libexec/at-spi2-registryd </dev/null >"$work/registryd.log" 2>&1 &
pids+=($!)
registered=false
owned() {
    dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
# Generous: on a loaded machine the first start of a program can take seconds.
for _ in $(seq 600); do
    owned org.a11y.Bus && owned org.a11y.atspi.Registry &&
        { [[ -z "$portal" ]] || owned org.freedesktop.portal.Desktop; } && { registered=true; break; }
    sleep 0.05
done
$registered || {
    echo "session.sh: the accessibility bus${portal:+ or the portal} did not start" >&2
    cat "$work/service.log" "$work/registryd.log" ${portal:+"$work/portal.log"} >&2
    exit 1
}

status=0
"$@" || status=$?
exit "$status"
