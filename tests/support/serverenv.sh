# Sourced by soundserver.sh and pipewireserver.sh, and by the start and stop programs they write:
# what the two private sound servers share. The server's private folder with the variables its
# command gets, the test of a running process, and the way the command is run beside the server.

# server_options SCRIPT [OPTION...] -- ARGUMENT...: reads the options both servers take,
# --stopped and --idle-sink, into $stopped and $idle (1 when given, else 0); each OPTION named
# takes a value, and comes in $option_values as the pair "OPTION VALUE"; what follows "--" is
# $command. Anything else ends the script with status 2.
server_options() {
    local script=$1 known=" "
    shift
    while [ "$1" != -- ]; do
        known+="$1 "
        shift
    done
    shift
    stopped=0 idle=0 option_values=() command=()
    while [ $# -gt 0 ]; do
        case "$1" in
        --stopped) stopped=1; shift ;;
        --idle-sink) idle=1; shift ;;
        --) shift; command=("$@"); break ;;
        *)
            if [[ $known != *" $1 "* || $# -lt 2 ]]; then
                echo "$script: unknown option $1 (see the top of $script)" >&2
                exit 2
            fi
            option_values+=("$1" "$2")
            shift 2
            ;;
        esac
    done
    if [ ${#command[@]} -eq 0 ]; then
        echo "usage: $script [OPTION...] -- COMMAND [ARGUMENT...] (see the top of $script)" >&2
        exit 2
    fi
}

# Whether process $1 runs (a zombie does not).
running() { [ -r "/proc/$1/stat" ] && ! grep -q ') [ZX] ' "/proc/$1/stat"; }

# server_folder NAME: makes the server's private folder, $dir, with runtime/, state/ and home/,
# and exports what every client needs to reach the server there and nothing else: the socket, a
# private cookie and a client configuration that never starts a server of its own. Also the
# server's controls, which the calling script writes into $dir: start, stop and the pid file of
# the server PulseAudio clients talk to.
server_folder() {
    dir=$(mktemp -d "${TMPDIR:-/tmp}/metronome-$1.XXXXXX") || exit 125
    mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
    chmod 700 "$dir/runtime"
    printf 'autospawn = no\n' >"$dir/client.conf"
    export PULSE_SERVER="unix:$dir/native"
    export PULSE_COOKIE="$dir/cookie"
    export PULSE_CLIENTCONFIG="$dir/client.conf"
    export METRONOME_PULSE_DIR="$dir"
    export METRONOME_PULSE_PIDFILE="$dir/pid"
    export METRONOME_PULSE_START="$dir/start"
    export METRONOME_PULSE_STOP="$dir/stop"
    export METRONOME_TEST_SINK=metronome_test
}

# serve STOPPED COMMAND...: starts the server unless STOPPED is 1, runs the command beside it and
# stops the server (with "$dir/stop all") once the command ends, however this script ends. Exits
# with the command's status, or 125 when the server cannot be started.
serve() {
    local stopped=$1
    shift
    trap '"$dir/stop" all; rm -rf "$dir"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    if [ "$stopped" -eq 0 ]; then
        "$dir/start" || exit 125
    fi
    # Should this script be killed (a test that timed out), the server must not outlive it.
    (
        while kill -0 $$ 2>/dev/null; do sleep 1; done
        "$dir/stop" all
        rm -rf "$dir"
    ) >/dev/null 2>&1 &
    # The command runs in the background (with this script's standard input) so that a signal to
    # this script is handled at once: it goes on to the command, then the server is stopped.
    exec 3<&0
    "$@" 0<&3 3<&- &
    command_pid=$!
    exec 3<&-
    trap 'kill -INT $command_pid 2>/dev/null; wait $command_pid; exit 130' INT
    trap 'kill -TERM $command_pid 2>/dev/null; wait $command_pid; exit 143' TERM
    wait $command_pid
    exit $?
}
