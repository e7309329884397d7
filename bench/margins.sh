#!/usr/bin/env bash
# The margins the sound layer is tuned to (audio/servertraits.cpp), measured from the program's
# own record of the server's timing answers (the metronome.sound log) on a private sound server:
# how long after a Start the server's first answer that it plays comes, and the sink latency it
# reports. Then, with the probe (bench/probe.cpp, "rewrite") playing alone as the program plays,
# how near to what the timing answer says is heard a rewrite of the queue still sounds: the
# part of the stream the server has taken, which the commit lead must cover.
#
# Usage: bench/margins.sh [--pipewire] [--root DIR] [--starts N] [--rounds N]
#   --pipewire  PipeWire's PulseAudio server (tests/support/pipewireserver.sh) instead of the
#               PulseAudio daemon
#   --root DIR  with --pipewire: the PipeWire of the Debian system in DIR (see docs/pipewire.md)
#   --starts N  Starts measured, each playing 4 s at 150 BPM (default 10)
#   --rounds N  rewrites at each distance (default 5; PipeWire only, whose pipe sink records
#               exactly what the graph mixed)
# Builds the program and the probe first (bench/build.sh); prints the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ ${1:-} == --inside ]]; then
    program=$2 starts=$3 log=$4
    cd "$program"
    QT_LOGGING_RULES="metronome.sound.debug=true" ./metronome 2>>"$log" &
    pid=$!
    window=
    for _ in $(seq 200); do
        window=$(xdotool search --onlyvisible --name '^Métronome' 2>/dev/null | head -1) || true
        [[ -n $window ]] && break
        sleep 0.05
    done
    [[ -n $window ]] || { echo "margins.sh: the window did not show" >&2; kill "$pid"; exit 1; }
    source "$root/tests/support/windowpoints.sh"
    read -ra start_button < <(window_point StartStop)
    sleep 1
    for _ in $(seq "$starts"); do
        echo "start" >>"$log"
        xdotool mousemove --window "$window" "${start_button[@]}" click 1 # Start, then Stop
        sleep 4
        xdotool mousemove --window "$window" "${start_button[@]}" click 1
        sleep 2
    done
    kill "$pid"
    wait "$pid" || true
    exit 0
fi

server=$root/tests/support/soundserver.sh
server_args=()
starts=10
rounds=5
pipewire=false
while [[ $# -gt 0 ]]; do
    case "$1" in
    --pipewire) server=$root/tests/support/pipewireserver.sh; pipewire=true; shift ;;
    --root) server_args+=(--root "$2"); shift 2 ;;
    --starts) starts=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "usage: bench/margins.sh [--pipewire] [--root DIR] [--starts N] [--rounds N]" >&2; exit 2 ;;
    esac
done

"$root/scripts/deps.sh" --test --bench >/dev/null
# shellcheck source=bench/build.sh
source "$root/bench/build.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/metronome-margins.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$program" "$work/program"
printf '[METRONOME]\r\nLeTempo=150\r\nBattActif=non\r\nLeVolume=65535\r\n' >"$work/program/Config.ini"
"$root/tests/support/desktop.sh" -- bash "$server" "${server_args[@]}" -- \
    bash -c 'pactl info | sed -n "s/^Server Name: /server: /p"; exec "$0" "$@"' \
    "$0" --inside "$work/program" "$starts" "$work/sound.log"

python3 - "$work/sound.log" <<'PY'
import re, statistics, sys

first, playing_first, held, starts = [], [], [], 0
answered = played = True
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    if line.strip() == "start":
        starts += 1
        answered = played = False
        continue
    m = re.search(r"answer (-?\d+) us after the start: (playing|not playing yet), "
                  r"sink latency (\d+) us", line)
    if not m:
        continue
    after, playing, holds = int(m[1]), m[2] == "playing", int(m[3])
    if not answered:
        first.append(after / 1000)
        answered = True
    if playing and not played:
        playing_first.append(after / 1000)
        played = True
    if playing:
        held.append(holds / 1000)

def figures(values):
    if not values:
        return "none"
    return "min %.1f, median %.1f, max %.1f ms (%d answers)" % (
        min(values), statistics.median(values), max(values), len(values))

print("Starts: %d" % starts)
print("first answer, after the stream was told to play: " + figures(first))
print("first answer that it plays: " + figures(playing_first))
print("sink latency the server reports, every answer while playing: " + figures(held))
PY

$pipewire || exit 0
# The probe's stream alone in the graph, as the program's is on a quiet desktop: the sink is let
# idle, so no other stream sets the graph's cycle.
distances=(30 25 20 15 12 10 8 6 4 2)
bash "$server" --idle-sink "${server_args[@]}" -- bash -c \
    '"$0" rewrite "$1" "$2" "${@:4}" && sleep 0.5 && cp "$METRONOME_TEST_RECORDING" "$3"' \
    "$probe_binary" "$work/rewrites.txt" "$rounds" "$work/rewrites.raw" "${distances[@]}"

python3 - "$work/rewrites.txt" "$work/rewrites.raw" <<'PY'
import array, collections, sys

trials = [tuple(map(int, line.split())) for line in open(sys.argv[1])]
samples = array.array("f")
samples.frombytes(open(sys.argv[2], "rb").read())
# Each trial's clicks (the test click, if it sounded, and the reference) come in a group of their
# own: trials are a second apart, a group spans at most 200 ms.
onsets, i = [], 0
while i < len(samples):
    if abs(samples[i]) > 0.25:
        onsets.append(i)
        i += 100
    else:
        i += 1
groups = []
for onset in onsets:
    if groups and onset - groups[-1][-1] < 19200:
        groups[-1].append(onset)
    else:
        groups.append([onset])
if len(groups) != len(trials):
    sys.exit("margins.sh: %d trials, %d groups of clicks heard" % (len(trials), len(groups)))
sounded = collections.defaultdict(lambda: [0, 0])
for (distance, test, reference), group in zip(trials, groups):
    wanted = group[-1] - (reference - test)
    sounded[distance][0] += any(abs(onset - wanted) <= 2 for onset in group[:-1])
    sounded[distance][1] += 1
print("rewrites that sounded on their frame, by how far ahead of the heard frame they were made:")
for distance in sorted(sounded, reverse=True):
    print("  %3d ms: %d of %d" % (distance, *sounded[distance]))
PY
