#!/usr/bin/env bash
# A long run of our metronome playing on a private X desktop and a private PulseAudio server,
# recorded from the null sink's monitor: the clicks heard against the beats expected, missed and
# doubled beats, the spread of the intervals, the program's memory, open files and threads from
# Start to the end (sampled every minute), and what the program and the server cost. Prints
# figures, never pass/fail, and writes them to docs/benchmarks.md. Takes the run's length plus a
# minute or two.
#
# Usage: bench/soak.sh [--seconds N] [--bpm B] [--keep] [--no-doc]
#   --seconds N  length of the run from Start (default 3600)
#   --bpm B      the tempo (default 400)
#   --keep       keep the recording (48000 mono float32 samples a second, 690 MB an hour) and
#                the readings; the folder is printed at the end
#   --no-doc     print only; leave docs/benchmarks.md alone
# The program folder is $METRONOME_PROGRAM_DIR, else build/program, else one built in build-bench.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=3600
bpm=400
write_doc=1
keep=0
start_button=(189 164) # the centre of Button1 (152,152 75x25), as in run.sh
first_sample=5         # seconds after Start: the stream is open and playing by then
sample_every=60

# --- inside the private desktop and sound server (soak.sh calls itself) -----------------------
# soak.sh --inside WORK SECONDS BPM: the run, its readings left in WORK/results.
if [[ "${1:-}" == "--inside" ]]; then
    work=$2
    seconds=$3
    bpm=$4
    probe=$work/probe
    results=$work/results
    mkdir -p "$results"

    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    server_pid() { cat "$METRONOME_PULSE_PIDFILE"; }
    load() { cut -d' ' -f1-3 /proc/loadavg; }
    alive() { [[ -r /proc/$1/stat ]] && ! grep -q ') [ZX] ' "/proc/$1/stat"; }
    rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
    count() { # entries of a /proc folder, read without starting a process that would open one
        local entries=("$1"/*)
        echo "${#entries[@]}"
    }
    # Seconds from now until Start plus $1, never negative.
    until_elapsed() { awk -v at="$1" -v started="$started" -v now="$EPOCHREALTIME" \
        'BEGIN { d = started + at - now; print (d > 0 ? d : 0) }'; }
    stop_process() {
        kill -TERM "$1" 2>/dev/null || return 0
        for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
        kill -KILL "$1" 2>/dev/null || true
    }

    # A fresh copy of the program folder with the tempo in Config.ini, accent off, full volume.
    dir=$work/ours
    rm -rf "$dir" && mkdir -p "$dir/home" "$dir/runtime" && chmod 700 "$dir/runtime"
    cp -r "$work/program/." "$dir/"
    printf '[METRONOME]\r\nLeTempo=%s\r\nBattActif=non\r\nBattement=4\r\nLeVolume=65535\r\nStyle=1\r\n' \
        "$bpm" >"$dir/Config.ini"
    # The launcher's line and whatever the program prints go to files: a pipe read once would
    # be closed under a program that writes later in the hour.
    (cd "$dir" && XDG_RUNTIME_DIR=$dir/runtime HOME=$dir/home \
        "$probe" launch 'Métronome' -- ./metronome >"$results/launch.txt" 2>"$results/program.log")
    window=0 pid=
    read -r _ window pid < <(grep -E '^([0-9.]+|timeout) [0-9]+ [0-9]+$' "$results/launch.txt") ||
        true
    if [[ $window == 0 ]]; then
        echo "soak: the program did not show its window" >&2
        [[ -z $pid ]] || stop_process "$pid"
        exit 1
    fi
    sleep 0.5 # let the window settle

    # The recorder runs from before Start to two seconds past the measured length; it returns
    # once the first samples arrive, so that the first click cannot be missed.
    "$probe" record "$results/rec.raw" "$results/rec.times" $((seconds + 2)) &
    record_pid=$!
    for _ in $(seq 100); do [[ -s $results/rec.raw ]] && break; sleep 0.02; done

    server=$(server_pid)
    {
        echo "bpm=$bpm"
        echo "seconds=$seconds"
        echo "clk_tck=$(getconf CLK_TCK)"
        echo "load_before=$(load)"
        echo "program_ticks_before=$(cpu_ticks "$pid")"
        echo "server_ticks_before=$(cpu_ticks "$server")"
    } >"$results/run.txt"
    started=$EPOCHREALTIME
    xdotool mousemove --window "$window" "${start_button[@]}" click 1

    # The program's memory, descriptors and threads, and the server's memory: a few seconds
    # after Start, every minute, and at the end.
    : >"$results/samples.txt"
    at=$first_sample
    while :; do
        sleep "$(until_elapsed "$at")"
        if ! alive "$pid"; then
            echo "program_ended_s=$at" >>"$results/run.txt"
            echo "soak: the program was gone ${at} s after Start" >&2
            break
        fi
        echo "$at $(rss_kb "$pid") $(count "/proc/$pid/fd") $(count "/proc/$pid/task")" \
            "$(rss_kb "$server")" >>"$results/samples.txt"
        [[ $at -lt $seconds ]] || break
        at=$(((at / sample_every + 1) * sample_every))
        [[ $at -le $seconds ]] || at=$seconds
    done
    {
        echo "wall_s=$(awk -v started="$started" -v now="$EPOCHREALTIME" \
            'BEGIN { print now - started }')"
        if alive "$pid"; then echo "program_ticks_after=$(cpu_ticks "$pid")"; fi
        echo "server_ticks_after=$(cpu_ticks "$server")"
        echo "load_after=$(load)"
    } >>"$results/run.txt"
    wait "$record_pid" || echo "soak: the recorder failed" >&2
    stop_process "$pid"
    exit 0
fi

# --- outside: tools, program, private desktop and sound server, report -------------------------
usage="usage: bench/soak.sh [--seconds N] [--bpm B] [--keep] [--no-doc]"
while [[ $# -gt 0 ]]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --bpm) bpm=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-doc) write_doc=0; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
if [[ ! $seconds =~ ^[0-9]+$ || $seconds -lt 10 ]]; then
    echo "--seconds: at least 10; $usage" >&2
    exit 2
fi
[[ $bpm =~ ^[0-9]+$ ]] || { echo "--bpm: a whole number; $usage" >&2; exit 2; }

"$root/scripts/deps.sh" --test --bench

# shellcheck source=bench/build.sh
source "$root/bench/build.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/metronome-soak.XXXXXX")
if [[ $keep -eq 0 ]]; then trap 'rm -rf "$work"' EXIT; fi
# A snapshot of the program: a rebuild during the hour cannot change what is measured.
cp -r "$program" "$work/program"
cp "$probe_binary" "$work/probe"

command="bench/soak.sh $*"
if [[ -n ${METRONOME_PROGRAM_DIR:-} ]]; then
    command="METRONOME_PROGRAM_DIR=${METRONOME_PROGRAM_DIR#"$root"/} $command"
fi
date=$(date -u '+%Y-%m-%d %H:%M UTC')
machine="$(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "== ours at $bpm BPM for $seconds s, recorded (started $date)"
# The null sink kept running by a stream of silence, as in run.sh's timing runs.
"$root/tests/support/desktop.sh" -- "$root/tests/support/soundserver.sh" -- \
    "$root/bench/soak.sh" --inside "$work" "$seconds" "$bpm"

echo "== finding the clicks in the recording"
analysis_started=$SECONDS
report=$(METRONOME_ONSETS=$onsets_binary python3 "$root/bench/soak.py" "$work/results")
echo "   read in $((SECONDS - analysis_started)) s"
[[ $keep -eq 1 ]] || rm -f "$work/results/rec.raw" # the hour's recording is not kept
echo
echo "$report"

if [[ $write_doc -eq 1 ]]; then
    # Only what lies between the two soak markers changes; run.sh's block has markers of its own.
    {
        printf '`%s` on %s, %s.\n\n' "${command% }" "$date" "$machine"
        printf '%s\n' "$report"
    } | python3 "$root/bench/figuresblock.py" "$root/docs/benchmarks.md" "<!-- soak -->" "Soak"
    echo "Written to docs/benchmarks.md"
fi
[[ $keep -eq 0 ]] || echo "Recording and readings kept in $work/results"
