#!/bin/bash
# Runs a command beside a private PulseAudio daemon whose only sink is a null sink, so that tests
# play through a real sound server and record exactly what it received.
#
# Usage: soundserver.sh [--stopped] [--idle-sink] [--tunnel MS] -- command [args...]
#   --stopped    export everything but do not start the daemon: the command starts it itself
#                (to test a program that starts before its sound server).
#   --idle-sink  leave the sink idle when nothing plays, and suspend it after a second of that,
#                as a desktop's sound server does (by default a stream of silence keeps it running,
#                as an always-busy sound card would, so that recordings start at once).
#   --tunnel MS  an output that cannot take back what it was given, as Bluetooth headphones: the
#                daemon's default sink is a tunnel (module-tunnel-sink, MS milliseconds of latency)
#                to a second daemon, whose null sink is what is heard and recorded. Both run and
#                stop together; the pid file is the first's, which clients talk to.
# Exit status: the command's, or 125 when the daemon cannot be started.
#
# Variables the command gets:
#   PULSE_SERVER            unix:<dir>/native, where clients connect (anonymous, no cookie)
#   PULSE_COOKIE, PULSE_CLIENTCONFIG
#                           private files, so clients never touch the user's configuration
#   METRONOME_PULSE_DIR     the daemon's private folder (runtime, state, daemon.log)
#   METRONOME_PULSE_PIDFILE the file holding the running daemon's process id: read it to
#                           `kill -STOP`, `kill -CONT` or `kill -KILL` the daemon
#   METRONOME_PULSE_START   a program that starts the daemon (again) and returns once it answers
#   METRONOME_PULSE_STOP    a program that stops the daemon (even a stopped one) and waits for it
#   METRONOME_TEST_SINK     metronome_test: the default sink, a null sink at 48000 Hz, float stereo,
#                           kept running by a stream of silence unless --idle-sink
#   METRONOME_TEST_MONITOR  metronome_test.monitor: record from it with
#                           `parec -d "$METRONOME_TEST_MONITOR" --raw --rate=48000 ...`
set -u

support=$(cd "$(dirname "$0")" && pwd)
source "$support/need.sh"
source "$support/serverenv.sh"
server_options soundserver.sh --tunnel -- "$@"
tunnel=
if [ ${#option_values[@]} -eq 2 ]; then tunnel=${option_values[1]}; fi
need pulseaudio pulseaudio
for program in pactl pacat parec; do need "$program" pulseaudio-utils; done

server_folder pulse

# heard: the daemon whose null sink is heard (the only one, unless --tunnel).
heard=$dir
if [ -n "$tunnel" ]; then
    heard=$dir/heard
    mkdir -p "$heard/runtime" "$heard/state" "$heard/home"
    chmod 700 "$heard/runtime"
    cat >"$dir/daemon.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-tunnel-sink server=unix:$heard/native sink=metronome_test sink_name=metronome_tunnel latency_msec=$tunnel rate=48000 format=float32le channels=2
set-default-sink metronome_tunnel
PA
    export METRONOME_TEST_SINK=metronome_tunnel
    export METRONOME_TEST_MONITOR_SERVER=unix:$heard/native
fi
cat >"$heard/daemon.pa" <<PA
load-module module-native-protocol-unix socket=$heard/native auth-anonymous=1
load-module module-null-sink sink_name=metronome_test rate=48000 format=float32le channels=2
set-default-sink metronome_test
PA
if [ "$idle" -eq 1 ]; then
    echo 'load-module module-suspend-on-idle timeout=1' >>"$dir/daemon.pa"
fi
export METRONOME_TEST_MONITOR=metronome_test.monitor

# Each daemon runs in its own environment: no X11, no D-Bus, no user folders (we may be root).
# start_daemon FOLDER: starts the daemon of FOLDER unless it runs; returns once it answers.
cat >"$dir/start" <<START
#!/bin/bash
source "$support/serverenv.sh"
start_daemon() {
    local folder=\$1
    if [ -s "\$folder/pid" ] && running "\$(cat "\$folder/pid")"; then return 0; fi
    rm -f "\$folder/native"
    env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER \\
        HOME="\$folder/home" XDG_RUNTIME_DIR="\$folder/runtime" XDG_CONFIG_HOME="\$folder/home" \\
        PULSE_RUNTIME_PATH="\$folder/runtime" PULSE_STATE_PATH="\$folder/state" \\
        DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled: \\
        pulseaudio --daemonize=no --system=no --use-pid-file=no -n -F "\$folder/daemon.pa" \\
        --exit-idle-time=-1 --disallow-exit=yes --realtime=yes --high-priority=yes \\
        --log-target=stderr --log-level=error \\
        >>"\$folder/daemon.log" 2>&1 </dev/null &
    echo \$! >"\$folder/pid"
    for _ in \$(seq 100); do
        timeout 2 pactl --server="unix:\$folder/native" info >/dev/null 2>&1 && return 0
        running "\$(cat "\$folder/pid")" || break
        sleep 0.05
    done
    echo "soundserver.sh: the daemon did not start; see \$folder/daemon.log" >&2
    exit 1
}
if [ "$heard" != "$dir" ] && ! { [ -s "$heard/pid" ] && running "\$(cat "$heard/pid")"; }; then
    start_daemon "$heard"
    fresh=1
fi
[ -s "$dir/pid" ] && running "\$(cat "$dir/pid")" && exit 0
[ "$heard" = "$dir" ] && fresh=1
start_daemon "$dir"
[ "$idle" -eq 1 ] && exit 0
[ "\${fresh:-0}" -eq 1 ] || exit 0
# Keep the null sink running like a sound card: idle, it sleeps in 2-second blocks and a new
# stream waits for the current one to end. Silence adds nothing to what is recorded.
pacat --server="unix:$heard/native" --raw --format=float32le --rate=48000 --channels=2 \\
    --latency-msec=10 --client-name=keep-sink-running </dev/zero >/dev/null 2>&1 &
# Ready when the sink delivers: a fresh null sink takes about two seconds to start.
timeout 5 parec --server="unix:$heard/native" --device=metronome_test.monitor --raw \\
    --latency-msec=10 2>/dev/null | head -c 4 >/dev/null
exit 0
START
# stop [all]: stops the daemon clients talk to; with "all", the one heard behind a tunnel too.
cat >"$dir/stop" <<STOP
#!/bin/bash
source "$support/serverenv.sh"
stop_daemon() {
    [ -s "\$1/pid" ] || return 0
    local pid
    pid=\$(cat "\$1/pid")
    rm -f "\$1/pid"
    kill -CONT "\$pid" 2>/dev/null
    kill -TERM "\$pid" 2>/dev/null || return 0
    for _ in \$(seq 50); do running "\$pid" || return 0; sleep 0.05; done
    kill -KILL "\$pid" 2>/dev/null
    wait "\$pid" 2>/dev/null
    return 0
}
stop_daemon "$dir"
if [ "\${1:-}" = all ] && [ "$heard" != "$dir" ]; then stop_daemon "$heard"; fi
exit 0
STOP
chmod +x "$dir/start" "$dir/stop"

serve "$stopped" "${command[@]}"
