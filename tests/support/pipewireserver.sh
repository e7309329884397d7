#!/bin/bash
# Runs a command beside a private PipeWire server (pipewire, wireplumber and pipewire-pulse, the
# stack of current Linux desktops), so that tests play through PipeWire's PulseAudio server and
# record exactly what its graph mixed. The same interface as soundserver.sh, which does this with
# the PulseAudio daemon.
#
# What is heard is recorded without a client stream in between: the default sink is a pipe sink
# (module-pipe-sink), a node of the graph that writes each block the graph mixed for it into a
# FIFO, which tests/support/fiforecorder.pl drains into a file from the server's start. A monitor
# recording would go through a capture stream of its own, and PipeWire moves such a stream by
# whole graph blocks now and then: a recorder that steps, whatever was played. The graph's clock
# is a null sink that nothing plays to, as a sound card's clock would drive it.
#
# Usage: pipewireserver.sh [--stopped] [--idle-sink] [--sink NAME]... [--root DIR] [--quantum N]
#                          -- command...
#   --stopped    export everything but do not start the server: the command starts it itself
#                (to test a program that starts before its sound server).
#   --idle-sink  do not keep the sink running with a stream of silence: with nothing playing it
#                goes idle and is suspended after 5 seconds, as a sound card on a quiet desktop
#                (and the recording stands still meanwhile).
#   --sink NAME  one more pipe sink, recorded the same way into <dir>/NAME.raw, for a client that
#                plays to it ($PULSE_SINK=NAME); the graph mixes every sink in the same cycles, so
#                clients recorded side by side meet the same conditions to the block.
#   --root DIR   run the server of another Debian system, installed in DIR (a chroot with
#                pipewire, pipewire-pulse and wireplumber, with /proc mounted, and whose /tmp is
#                this system's /tmp, bound there): another release's PipeWire beside this
#                system's programs.
#                $METRONOME_PIPEWIRE_ROOT gives the same, for a whole test run.
#   --quantum N  every cycle of the graph N frames long, whatever its clients ask for (by default
#                1024, shorter when a client asks): a large one, 4096, is what a busy or
#                power-saving desktop or a Bluetooth output may run at.
# Exit status: the command's, or 125 when the server cannot be started.
#
# Variables the command gets:
#   PULSE_SERVER            unix:<dir>/native, where PulseAudio clients connect (no cookie needed)
#   PULSE_COOKIE, PULSE_CLIENTCONFIG
#                           private files, so clients never touch the user's configuration
#   PIPEWIRE_RUNTIME_DIR    where the private pipewire socket is, for pw-cli, pw-dump, pw-top
#   METRONOME_PULSE_DIR     the server's private folder (runtime, state, configuration, *.log)
#   METRONOME_PULSE_PIDFILE the file holding the running pipewire-pulse's process id, the server
#                           PulseAudio clients talk to: read it to `kill -STOP`, `kill -CONT` or
#                           `kill -KILL` it; METRONOME_PULSE_START brings a killed one back
#   METRONOME_PIPEWIRE_PIDFILE
#                           the same for the pipewire daemon itself (the graph and its clock):
#                           killing it takes wireplumber and pipewire-pulse down with it
#   METRONOME_PULSE_KEEPALIVE_PIDFILE
#                           the file holding the default sink's stream of silence's process id
#                           (no such file with --idle-sink)
#   METRONOME_PULSE_START   a program that starts whatever part of the server is not running and
#                           returns once PulseAudio clients can play through the sink
#   METRONOME_PULSE_STOP    a program that stops the whole server (even a stopped one) and waits
#   METRONOME_TEST_SINK     metronome_test: the default sink, a pipe sink, 48000 Hz float mono,
#                           kept running by a stream of silence unless --idle-sink is given (and
#                           so is each --sink)
#   METRONOME_TEST_RECORDING
#                           the file the sink's FIFO is drained into: mono float32le samples at
#                           48000 Hz, everything the graph mixed for the sink since the server
#                           started, growing as it plays. A recording from now on starts at the
#                           file's present size (tests/support/liverecording does so). Beside it,
#                           <dir>/NAME.times notes each read from the sink's FIFO on
#                           CLOCK_MONOTONIC (see fiforecorder.pl), for the benchmark.
#   METRONOME_TEST_BACKLOG  "LARGEST SIZE": the largest backlog in bytes the recorder found in
#                           the FIFO, and the FIFO's size; a backlog as large as the size may have
#                           lost sound (<dir>/NAME.backlog for each --sink)
# PIPEWIRE_DEBUG and WIREPLUMBER_DEBUG, when set, reach the server (its logs are <dir>/*.log).
set -u

support=$(cd "$(dirname "$0")" && pwd)
source "$support/need.sh"
source "$support/serverenv.sh"
root=${METRONOME_PIPEWIRE_ROOT:-}
sinks=(metronome_test)
quantum=
server_options pipewireserver.sh --sink --root --quantum -- "$@"
keepalive=$((1 - idle))
for ((i = 0; i < ${#option_values[@]}; i += 2)); do
    case ${option_values[i]} in
    --sink) sinks+=("${option_values[i + 1]}") ;;
    --root) root=${option_values[i + 1]} ;;
    --quantum) quantum=${option_values[i + 1]} ;;
    esac
done
if [ -z "$root" ]; then
    for program in pipewire pipewire-pulse wireplumber; do need "$program" "$program"; done
else
    for program in pipewire pipewire-pulse wireplumber; do
        [ -x "$root/usr/bin/$program" ] ||
            { echo "pipewireserver.sh: $root has no /usr/bin/$program" >&2; exit 125; }
    done
    # Without /proc there WirePlumber 0.5 spins and never links a stream.
    [ -r "$root/proc/self/stat" ] ||
        { echo "pipewireserver.sh: $root has no /proc (mount -t proc proc $root/proc)" >&2; exit 125; }
fi
for program in pactl pacat; do need "$program" pulseaudio-utils; done
need perl perl-base

server_folder pipewire
mkdir -p "$dir/config/pipewire" "$dir/config/wireplumber/main.lua.d" \
    "$dir/config/wireplumber/bluetooth.lua.d" "$dir/config/wireplumber/wireplumber.conf.d"

# The daemon: the graph and its clock at 48 kHz, a null sink. Everything a desktop's configuration
# loads, less what needs D-Bus, X11 or hardware.
cat >"$dir/config/pipewire/pipewire.conf" <<CONF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    link.max-buffers = 16
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
    default.clock.quantum = ${quantum:-1024}
    default.clock.min-quantum = ${quantum:-16}
    default.clock.max-quantum = ${quantum:-2048}
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt
      args = { nice.level = -11 }
      flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
      args = {
          factory.name    = support.node.driver
          node.name       = Dummy-Driver
          node.group      = pipewire.dummy
          priority.driver = 20000
      } }
    { factory = spa-node-factory
      args = {
          factory.name    = support.node.driver
          node.name       = Freewheel-Driver
          priority.driver = 19000
          node.group      = pipewire.freewheel
          node.freewheel  = true
      } }
    { factory = adapter
      args = {
          factory.name     = support.null-audio-sink
          node.name        = metronome_clock
          node.description = "Metronome test clock"
          media.class      = Audio/Sink
          audio.format     = F32
          audio.rate       = 48000
          audio.channels   = 2
          audio.position   = [ FL FR ]
          monitor.channel-volumes = true
          node.driver      = true
          priority.driver  = 25000
          priority.session = 500
          object.linger    = true
      } }
]
CONF

# The PulseAudio server, with the defaults of the installed version and a private socket.
cat >"$dir/config/pipewire/pipewire-pulse.conf" <<CONF
context.properties = {
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt
      args = { nice.level = -11 }
      flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse }
]
pulse.properties = {
    server.address = [ "unix:$dir/native" ]
}
CONF

# The session manager links streams to the default sink; no device monitors, no portal, no
# D-Bus. WirePlumber 0.4 (Debian 12) is configured by Lua scripts, 0.5 (Debian 13) by the profile's
# features in a configuration fragment, which 0.4 ignores (0.5 warns of Lua files, so they are
# written only for 0.4).
cat >"$dir/config/wireplumber/wireplumber.conf.d/51-metronome-test.conf" <<'CONF'
wireplumber.profiles = {
    main = {
        hardware.audio = disabled
        hardware.bluetooth = disabled
        hardware.video-capture = disabled
        support.dbus = disabled
        support.portal-permissionstore = disabled
        support.reserve-device = disabled
        support.logind = disabled
    }
}
CONF
if [ -d "$root/usr/share/wireplumber/main.lua.d" ]; then
    cat >"$dir/config/wireplumber/main.lua.d/51-metronome-test.lua" <<'LUA'
default_access.properties["enable-flatpak-portal"] = false
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
    cat >"$dir/config/wireplumber/bluetooth.lua.d/51-metronome-test.lua" <<'LUA'
bluez_monitor.enabled = false
LUA
fi
export PIPEWIRE_RUNTIME_DIR="$dir/runtime"
export METRONOME_PIPEWIRE_PIDFILE="$dir/pipewire.pid"
export METRONOME_PULSE_KEEPALIVE_PIDFILE="$dir/keepalive-metronome_test.pid"
export METRONOME_TEST_RECORDING="$dir/metronome_test.raw"
export METRONOME_TEST_BACKLOG="$dir/metronome_test.backlog"
# The FIFOs are ours, not the sinks': a sink leaves a FIFO it did not make in place when its
# server stops, so the recorder's end stays open across a restart of pipewire-pulse.
for sink in "${sinks[@]}"; do
    mkfifo "$dir/$sink.fifo" || exit 125
    : >"$dir/$sink.raw"
    : >"$dir/$sink.times"
done

# The server runs in its own environment: no X11, no D-Bus, no user folders (we may be root).
cat >"$dir/start" <<START
#!/bin/bash
source "$support/serverenv.sh"
dir="$dir"
keepalive=$keepalive
support="$support"
sinks=(${sinks[*]})
root="$root"
alive() { [ -s "\$dir/\$1" ] && running "\$(cat "\$dir/\$1")"; }
serverenv() {
    local inroot=() path=\$PATH
    [ -z "\$root" ] || { inroot=(chroot "\$root"); path=/usr/sbin:/usr/bin:/sbin:/bin; }
    exec "\${inroot[@]}" env -i PATH="\$path" LANG=C.UTF-8 \\
        HOME="\$dir/home" XDG_RUNTIME_DIR="\$dir/runtime" XDG_CONFIG_HOME="\$dir/config" \\
        XDG_STATE_HOME="\$dir/state" XDG_DATA_HOME="\$dir/home" \\
        PIPEWIRE_CONFIG_DIR="\$dir/config/pipewire" \\
        DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=disabled: \\
        \${PIPEWIRE_DEBUG:+PIPEWIRE_DEBUG="\$PIPEWIRE_DEBUG"} \\
        \${WIREPLUMBER_DEBUG:+WIREPLUMBER_DEBUG="\$WIREPLUMBER_DEBUG"} "\$@"
}
failed() {
    echo "pipewireserver.sh: \$1 did not start; see \$dir/*.log" >&2
    exit 1
}
for sink in "\${sinks[@]}"; do
    alive "recorder-\$sink.pid" && continue
    perl "\$support/fiforecorder.pl" "\$dir/\$sink.fifo" "\$dir/\$sink.raw" "\$dir/\$sink.backlog" \\
        "\$dir/\$sink.times" >>"\$dir/recorder.log" 2>&1 </dev/null &
    echo \$! >"\$dir/recorder-\$sink.pid"
done
if ! alive pipewire.pid; then
    # Whatever ran on the old daemon went with it.
    for f in "\$dir/pid" "\$dir/wireplumber.pid" "\$dir"/keepalive-*.pid; do
        [ -s "\$f" ] && kill -KILL "\$(cat "\$f")" 2>/dev/null
    done
    rm -f "\$dir/runtime/pipewire-0" "\$dir/runtime/pipewire-0.lock"
    serverenv pipewire -c pipewire.conf >>"\$dir/pipewire.log" 2>&1 </dev/null &
    echo \$! >"\$dir/pipewire.pid"
    for _ in \$(seq 100); do
        [ -S "\$dir/runtime/pipewire-0" ] && break
        running "\$(cat "\$dir/pipewire.pid")" || failed pipewire
        sleep 0.05
    done
    [ -S "\$dir/runtime/pipewire-0" ] || failed pipewire
fi
if ! alive wireplumber.pid; then
    serverenv wireplumber >>"\$dir/wireplumber.log" 2>&1 </dev/null &
    echo \$! >"\$dir/wireplumber.pid"
fi
if ! alive pid; then
    rm -f "\$dir/native"
    serverenv pipewire-pulse -c pipewire-pulse.conf >>"\$dir/pipewire-pulse.log" 2>&1 </dev/null &
    echo \$! >"\$dir/pid"
fi
# The pipe sinks live in pipewire-pulse: a new one loads them anew, and makes the first the
# default.
ready=0
for _ in \$(seq 100); do
    if modules=\$(timeout 2 pactl list modules short 2>/dev/null); then
        for sink in "\${sinks[@]}"; do
            grep -q "sink_name=\$sink " <<<"\$modules " && continue
            timeout 5 pactl load-module module-pipe-sink file="\$dir/\$sink.fifo" \\
                sink_name="\$sink" format=float32le rate=48000 channels=1 >/dev/null ||
                failed "the pipe sink \$sink"
        done
        # Up when the sink is the default: the session manager is running.
        timeout 2 pactl set-default-sink metronome_test 2>/dev/null
        if [ "\$(timeout 2 pactl get-default-sink 2>/dev/null)" = metronome_test ]; then
            ready=1
            break
        fi
    fi
    alive pid || failed pipewire-pulse
    alive wireplumber.pid || failed wireplumber
    sleep 0.05
done
[ "\$ready" = 1 ] || failed "the sink"
[ "\$keepalive" = 1 ] || exit 0
for sink in "\${sinks[@]}"; do
    if ! alive "keepalive-\$sink.pid"; then
        # Keep the sink running like a sound card with a stream of silence, which adds nothing
        # to what is recorded. Its latency is long so that it never sets the graph's quantum.
        pacat --raw --format=float32le --rate=48000 --channels=2 --latency-msec=200 \\
            --device="\$sink" --client-name=keep-sink-running </dev/zero >/dev/null 2>&1 &
        echo \$! >"\$dir/keepalive-\$sink.pid"
    fi
    # Ready when the sink delivers what the graph mixes.
    size=\$(stat -c %s "\$dir/\$sink.raw")
    for _ in \$(seq 100); do
        [ "\$(stat -c %s "\$dir/\$sink.raw")" -gt "\$size" ] && break
        alive "recorder-\$sink.pid" || failed "the recorder of \$sink (fiforecorder.pl)"
        sleep 0.05
    done
    [ "\$(stat -c %s "\$dir/\$sink.raw")" -gt "\$size" ] || failed "the recording of \$sink"
done
exit 0
START
cat >"$dir/stop" <<STOP
#!/bin/bash
# stop [all]: the server; with "all", the recorders too (they outlive a server that restarts).
source "$support/serverenv.sh"
dir="$dir"
pids=()
files=("\$dir"/keepalive-*.pid "\$dir/pid" "\$dir/wireplumber.pid" "\$dir/pipewire.pid")
[ "\${1:-}" = all ] && files+=("\$dir"/recorder-*.pid)
for f in "\${files[@]}"; do
    [ -s "\$f" ] || continue
    pid=\$(cat "\$f")
    rm -f "\$f"
    kill -CONT "\$pid" 2>/dev/null
    kill -TERM "\$pid" 2>/dev/null && pids+=("\$pid")
done
for pid in "\${pids[@]}"; do
    for _ in \$(seq 50); do running "\$pid" || break; sleep 0.05; done
    kill -KILL "\$pid" 2>/dev/null
done
exit 0
STOP
chmod +x "$dir/start" "$dir/stop"

serve "$stopped" "${command[@]}"
