#!/bin/bash
# Runs a command beside a private PulseAudio daemon whose only sink is a null sink, so that tests
# play through a real sound server and record exactly what it received.
#
# Usage: soundserver.sh [--stopped] [--idle-sink] -- command [args...]
#   --stopped    export everything but do not start the daemon: the command starts it itself
#                (to test a program that starts before its sound server).
#   --idle-sink  leave the sink idle when nothing plays, and suspend it after a second of that,
#                as a desktop's sound server does (by default a stream of silence keeps it running,
#                as an always-busy sound card would, so that recordings start at once).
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
server_options soundserver.sh -- "$@"
need pulseaudio pulseaudio
for program in pactl pacat parec; do need "$program" pulseaudio-utils; done

server_folder pulse

cat >"$dir/daemon.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=metronome_test rate=48000 format=float32le channels=2
set-default-sink metronome_test
PA
if [ "$idle" -eq 1 ]; then
    echo 'load-module module-suspend-on-idle timeout=1' >>"$dir/daemon.pa"
fi
export METRONOME_TEST_MONITOR=metronome_test.monitor

# The daemon runs in its own environment: no X11, no D-Bus, no user folders (we may be root).
cat >"$dir/start" <<START
#!/bin/bash
source "$support/serverenv.sh"
if [ -s "$dir/pid" ] && running "\$(cat "$dir/pid")"; then exit 0; fi
rm -f "$dir/native"
env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER \\
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home" \\
    PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \\
    DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled: \\
    pulseaudio --daemonize=no --system=no --use-pid-file=no -n -F "$dir/daemon.pa" \\
    --exit-idle-time=-1 --disallow-exit=yes --realtime=yes --high-priority=yes \\
    --log-target=stderr --log-level=error \\
    >>"$dir/daemon.log" 2>&1 </dev/null &
echo \$! >"$dir/pid"
for _ in \$(seq 100); do
    if timeout 2 pactl info >/dev/null 2>&1; then
        [ "$idle" -eq 1 ] && exit 0
        # Keep the null sink running like a sound card: idle, it sleeps in 2-second blocks and
        # a new stream waits for the current one to end. Silence adds nothing to what is recorded.
        pacat --raw --format=float32le --rate=48000 --channels=2 --latency-msec=10 \\
            --client-name=keep-sink-running </dev/zero >/dev/null 2>&1 &
        # Ready when the sink delivers: a fresh null sink takes about two seconds to start.
        timeout 5 parec --device=metronome_test.monitor --raw --latency-msec=10 2>/dev/null |
            head -c 4 >/dev/null
        exit 0
    fi
    running "\$(cat "$dir/pid")" || break
    sleep 0.05
done
echo "soundserver.sh: the daemon did not start; see $dir/daemon.log" >&2
exit 1
START
cat >"$dir/stop" <<STOP
#!/bin/bash
source "$support/serverenv.sh"
[ -s "$dir/pid" ] || exit 0
pid=\$(cat "$dir/pid")
rm -f "$dir/pid"
kill -CONT "\$pid" 2>/dev/null
kill -TERM "\$pid" 2>/dev/null || exit 0
for _ in \$(seq 50); do running "\$pid" || exit 0; sleep 0.05; done
kill -KILL "\$pid" 2>/dev/null
wait "\$pid" 2>/dev/null
exit 0
STOP
chmod +x "$dir/start" "$dir/stop"

serve "$stopped" "${command[@]}"
