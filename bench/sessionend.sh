#!/usr/bin/env bash
# A session's end, many times over, on a busy machine: the program started beside a sound
# server, a tempo step made, then SIGTERM and SIGHUP (or SIGHUP and SIGTERM) sent back to back,
# as systemd ends a session's programs, at a random moment 0.2 to 3 s after its window appeared,
# with CPU hogs beside it. Every start must end by itself with status 0 and the new tempo kept in
# Config.ini.
#
# Usage: bench/sessionend.sh [--starts N] [--hogs N]   (default: 200 starts, 4 hogs)
# Measures the program in $METRONOME_PROGRAM_DIR, else build/program (scripts/test.sh builds it).
# Prints a line for each start that went wrong and a summary; exit status 1 if any did.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ ${1:-} == --inside ]]; then
    dir=$2 starts=$3
    log=$dir/program.log
    source "$root/tests/support/windowpoints.sh"
    read -ra tempo_up < <(window_point TempoUp)
    failed=0
    for start in $(seq "$starts"); do
        printf '[METRONOME]\r\nLeTempo=150\r\n' >"$dir/Config.ini"
        (cd "$dir" && QT_LOGGING_RULES=metronome.beat.debug=true XDG_RUNTIME_DIR=$dir/runtime \
            exec ./metronome 2>"$log") &
        pid=$!
        window=
        for _ in $(seq 1500); do
            window=$(xdotool search --onlyvisible --name '^Métronome Kalvetro$' 2>/dev/null |
                head -1) || true
            [[ -n $window ]] && break
            sleep 0.02
        done
        shown=$(date +%s%N)
        if [[ -z $window ]]; then
            echo "start $start: the window did not show"
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" || true
            failed=$((failed + 1))
            continue
        fi
        # The tempo's up arrow; the program records the step once it has made it.
        xdotool mousemove --window "$window" "${tempo_up[@]}" click 1
        for _ in $(seq 500); do
            grep -q ': change interval' "$log" && break
            sleep 0.02
        done
        delay_ms=$((200 + RANDOM % 2801))
        left_ms=$((delay_ms - ($(date +%s%N) - shown) / 1000000))
        ((left_ms <= 0)) || sleep "$((left_ms / 1000)).$(printf '%03d' $((left_ms % 1000)))"
        if ((RANDOM % 2 == 0)); then order=(TERM HUP); else order=(HUP TERM); fi
        kill -s "${order[0]}" "$pid" && kill -s "${order[1]}" "$pid"
        status=0
        { wait "$pid"; } 2>/dev/null || status=$?
        tempo=$(sed -n 's/^LeTempo=\([0-9]*\)\r$/\1/p' "$dir/Config.ini")
        if [[ $status -ne 0 || $tempo != 151 ]]; then
            stepped=no
            grep -q ': change interval' "$log" && stepped=yes
            echo "start $start: SIG${order[0]}+SIG${order[1]} ${delay_ms} ms after the window:" \
                "status $status, LeTempo=${tempo:-none}, step recorded: $stepped"
            failed=$((failed + 1))
        fi
    done
    echo "$((starts - failed)) of $starts starts ended with status 0 and the tempo kept"
    [[ $failed -eq 0 ]]
    exit
fi

starts=200
hogs=4
while [[ $# -gt 0 ]]; do
    case "$1" in
    --starts) starts=$2; shift 2 ;;
    --hogs) hogs=$2; shift 2 ;;
    *) echo "usage: bench/sessionend.sh [--starts N] [--hogs N]" >&2; exit 2 ;;
    esac
done
"$root/scripts/deps.sh" --test stress-ng >/dev/null
program=${METRONOME_PROGRAM_DIR:-$root/build/program}
[[ -x $program/metronome ]] || { echo "sessionend.sh: no program in $program (run scripts/test.sh)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/metronome-sessionend.XXXXXX")
hog_pid=
cleanup() {
    [[ -z $hog_pid ]] || kill "$hog_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp -r "$program" "$work/program"
mkdir -m 700 "$work/program/runtime"
stress-ng --cpu "$hogs" --quiet &
hog_pid=$!
echo "$starts starts on $(nproc) cores beside $hogs CPU hogs ($(. /etc/os-release && echo "$PRETTY_NAME"))"
"$root/tests/support/desktop.sh" -- "$root/tests/support/soundserver.sh" -- \
    "$0" --inside "$work/program" "$starts"
