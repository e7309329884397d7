#!/usr/bin/env bash
# Timing and cost of our metronome beside Debian's GTick, measured in the same run on a private X
# desktop and a private PulseAudio null sink. Prints figures, never pass/fail, and writes them to
# docs/benchmarks.md. Takes about 5 minutes.
#
# Usage: bench/run.sh [--seconds N] [--tempos "60 180 400"] [--keep] [--no-doc]
#   --seconds N  length of each timed run (default 30)
#   --tempos L   the tempos to run, in BPM
#   --keep       keep the recordings (the folder is printed at the end)
#   --no-doc     print only; leave docs/benchmarks.md alone
# The program folder is $METRONOME_PROGRAM_DIR, else build/program, else one built in build-bench.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=30
write_doc=1
keep=0
tempos=(60 180 400)
cold_starts=5
indicator=(111 94 45 41) # the beat picture in our window: x y w h (ui/unit1.cpp, Image4)
start_button=(189 164)   # the centre of Button1 (152,152 75x25)

# --- inside the private desktop and sound server (run.sh calls itself) -------------------------
if [[ "${1:-}" == "--inside" ]]; then
    work=$2
    seconds=$3
    read -r -a tempos <<<"$4"
    probe=$work/probe
    results=$work/results
    mkdir -p "$results"

    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    now() { date +%s.%N; }
    stop_process() {
        kill -TERM "$1" 2>/dev/null || return 0
        for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
        kill -KILL "$1" 2>/dev/null || true
    }

    # A fresh copy of our program folder with the tempo in Config.ini; prints its path.
    prepare_ours() {
        local dir=$work/ours-$1
        rm -rf "$dir" && mkdir -p "$dir/home" "$dir/runtime" && chmod 700 "$dir/runtime"
        cp -r "$work/program/." "$dir/"
        printf '[METRONOME]\r\nLeTempo=%s\r\nBattActif=non\r\nBattement=4\r\nLeVolume=65535\r\nStyle=1\r\n' \
            "$1" >"$dir/Config.ini"
        echo "$dir"
    }
    # A private home whose ~/.gtickrc sets the tempo, no accent, and the PulseAudio output.
    prepare_gtick() {
        local dir=$work/gtick-$1
        rm -rf "$dir" && mkdir -p "$dir/home"
        printf '%s\n' 'SampleFilename = <default>' 'SoundDevice = <pulseaudio>' 'MinBPM = 30' \
            'MaxBPM = 400' "Speed = $1" 'Volume = 100' 'Meter = 1' 'ShowAccentTable = 0' \
            'Accents = 0' 'VisualTick = 0' >"$dir/home/.gtickrc"
        echo "$dir"
    }
    # Starts a program in its folder; prints "milliseconds window pid".
    launch() { # program dir
        if [[ $1 == ours ]]; then
            (cd "$2" && XDG_RUNTIME_DIR=$2/runtime HOME=$2/home "$probe" launch 'Métronome' -- ./metronome)
        else
            (cd "$2" && HOME=$2/home "$probe" launch GTick -- gtick 2>/dev/null)
        fi
    }
    press_start() { # program window
        if [[ $1 == ours ]]; then
            xdotool mousemove --window "$2" "${start_button[@]}" click 1
        else
            xdotool windowactivate --sync "$2" key --clearmodifiers ctrl+s
        fi
    }

    echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$results/load.txt"

    for program in ours gtick; do
        for _ in $(seq "$cold_starts"); do
            dir=$("prepare_$program" 120)
            read -r ms _ pid < <(launch "$program" "$dir")
            echo "$program $ms" >>"$results/coldstart.txt"
            stop_process "$pid"
            sleep 0.3
        done
    done

    for bpm in "${tempos[@]}"; do
        for program in ours gtick; do
            echo "== $program at $bpm BPM (${seconds} s)"
            dir=$("prepare_$program" "$bpm")
            out=$results/$program-$bpm
            mkdir -p "$out"
            read -r _ window pid < <(launch "$program" "$dir")
            if [[ $window == 0 ]]; then
                echo "   $program did not show its window" >&2
                stop_process "$pid"
                continue
            fi
            sleep 0.5 # let the window settle: start-up repaints are not beats
            damage_pid=
            if [[ $program == ours ]]; then
                "$probe" damage "$window" "${indicator[@]}" $((seconds + 5)) "$out/damage.txt" \
                    >/dev/null &
                damage_pid=$!
            fi
            "$probe" record "$out/rec.raw" "$out/rec.times" $((seconds + 2)) &
            record_pid=$!
            for _ in $(seq 100); do [[ -s $out/rec.raw ]] && break; sleep 0.02; done
            ticks_before=$(cpu_ticks "$pid")
            started=$(now)
            press_start "$program" "$window"
            sleep $((seconds / 2))
            sink_latency=$(pactl list sinks | sed -n 's/.*Latency: \([0-9]*\) usec.*/\1/p' | head -1)
            wait "$record_pid" || echo "   the recorder failed" >&2
            ticks_after=$(cpu_ticks "$pid")
            finished=$(now)
            hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
            [[ -n $damage_pid ]] && { kill -TERM "$damage_pid" 2>/dev/null; wait "$damage_pid" || true; }
            stop_process "$pid"
            {
                echo "program=$program"
                echo "bpm=$bpm"
                echo "seconds=$seconds"
                echo "cpu_ticks=$((ticks_after - ticks_before))"
                echo "clk_tck=$(getconf CLK_TCK)"
                echo "wall_s=$(awk "BEGIN { print $finished - $started }")"
                echo "vmhwm_kb=$hwm"
                echo "sink_latency_us=${sink_latency:--1000}"
            } >"$out/run.txt"
        done
    done
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$results/load.txt"
    exit 0
fi

# --- outside: tools, program, private desktop and sound server, report -------------------------
while [[ $# -gt 0 ]]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --tempos) read -r -a tempos <<<"$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-doc) write_doc=0; shift ;;
    *) echo "usage: bench/run.sh [--seconds N] [--tempos LIST] [--keep] [--no-doc]" >&2; exit 2 ;;
    esac
done

# The test desktop and sound server, plus the peer and what the probe is built with.
"$root/scripts/deps.sh" --test gtick g++ pkg-config libpulse-dev libxcb1-dev libxcb-damage0-dev \
    python3

program=${METRONOME_PROGRAM_DIR:-$root/build/program}
if [[ ! -x $program/metronome || ! -f $program/PDK.dll || ! -f $program/B1.wav ]]; then
    "$root/scripts/deps.sh"
    cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DMETRONOME_WERROR=ON >/dev/null
    cmake --build "$root/build-bench" --target metronome metronome_iconlib metronome_sounds
    program=$root/build-bench/program
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/metronome-bench.XXXXXX")
if [[ $keep -eq 0 ]]; then trap 'rm -rf "$work"' EXIT; fi
# A snapshot of the program: a rebuild during the run cannot change what is measured, and the
# settings our runs write stay out of the build folder.
cp -r "$program" "$work/program"
g++ -O2 -std=c++20 -Wall -Wextra "$root/bench/probe.cpp" -o "$work/probe" \
    $(pkg-config --cflags --libs libpulse xcb xcb-damage)

command="bench/run.sh $*"
date=$(date -u '+%Y-%m-%d %H:%M UTC')
machine="$(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
"$root/tests/support/desktop.sh" -- "$root/tests/support/soundserver.sh" -- \
    "$root/bench/run.sh" --inside "$work" "$seconds" "${tempos[*]}"

table=$(python3 "$root/bench/analyse.py" "$work/results")
load=$(cat "$work/results/load.txt")
echo
echo "$table"
echo "$load"

if [[ $write_doc -eq 1 ]]; then
    figures=$(grep -E '^([|]|$)' <<<"$table")
    notes=$(grep -v '^|' <<<"$table" | sed '/^$/d; s/^/- /')
    doc=$root/docs/benchmarks.md
    python3 - "$doc" "$command" "$date" "$machine" "$load" "$figures" "$notes" <<'PY'
import sys
path, command, date, machine, load, figures, notes = sys.argv[1:]
marker = "<!-- figures -->"
block = (f"{marker}\n`{command}` on {date}, {machine}.\n"
         f"Load average (1, 5, 15 min): {load.replace(chr(10), '; ')}.\n\n{figures}\n\n"
         f"Recorded peaks and the null sink's latency mid-run:\n\n{notes}\n{marker}")
try:
    text = open(path, encoding="utf-8").read()
except FileNotFoundError:
    text = f"# Benchmarks\n\n{marker}\n{marker}\n"
first = text.find(marker)
last = text.rfind(marker)
text = text[:first] + block + text[last + len(marker):] if first != last else text + block
open(path, "w", encoding="utf-8").write(text)
PY
    echo "Written to docs/benchmarks.md"
fi
[[ $keep -eq 0 ]] || echo "Recordings kept in $work/results"
