#!/usr/bin/env bash
# Timing and cost of our metronome beside Debian's GTick, measured in the same run on a private X
# desktop and private sound servers. Prints figures, never pass/fail, and writes them to
# docs/benchmarks.md. Takes about 65 minutes.
#
# Usage: bench/run.sh [--seconds N] [--tempos "60 180 400"] [--parts LIST]
#                     [--pipewire "RUNS STRESSED SECONDS"] [--pipewire-root DIR] [--keep] [--no-doc]
#   --seconds N  length of each measured run (default 30)
#   --tempos L   the tempos to run, in BPM
#   --parts L    the parts to run (default all of "timing tunnel changes lead cost rest memory
#                stall pipewire pipewire-changes"):
#                timing    cold starts (with an empty Qt window's), then each tempo recorded from
#                          a PulseAudio null sink
#                tunnel    120 BPM through an output that cannot take back what it was given, as
#                          Bluetooth headphones: a tunnel sink of 200 ms to a second server,
#                          whose null sink is recorded
#                changes   Stop and Start again, and tempo steps 120↔160, at moments spread over
#                          the beat, recorded with the picture: on the null sink, then through the
#                          tunnel, ours and GTick each; and the first click after each Start
#                lead      how long before a beat our program needs a change to come for that
#                          beat, as it reckons it (its log) on the null sink, the tunnel and
#                          PipeWire at graph cycles of 1024 and 4096 frames
#                cost      CPU and wake-ups of program, sound server and X server at each tempo,
#                          beside a server left idle as on a desktop, without the recorder
#                rest      the same with the window open and stopped, and the servers alone
#                memory    RSS and private dirty memory, window open and stopped, then after
#                          twice the run's length at 180 BPM
#                stall     180 BPM recorded while the program is stopped for 300 ms every 5 s
#                pipewire  under PipeWire's PulseAudio server, ours, GTick and a plain click
#                          track side by side at 400 BPM, each recorded by a pipe sink of its
#                          own (skipped, with a message, when tests/support/pipewireserver.sh is
#                          missing or cannot start its server)
#                pipewire-changes
#                          the changes part's Stops and tempo steps on PipeWire at graph cycles of
#                          1024 and 4096 frames, recorded by its pipe sink (skipped in the same
#                          way)
#   --pipewire L the PipeWire part's runs on a quiet machine, its runs beside `stress-ng --cpu 2`,
#                its runs beside `stress-ng --cpu $(nproc)` (every core busy), and the length of
#                each in seconds (default "10 5 5 60"; three figures: no fully loaded runs)
#   --pipewire-root DIR
#                the PipeWire part beside the server of the Debian system in DIR (see
#                tests/support/pipewireserver.sh --root): another release's PipeWire
#   --keep       keep the recordings (the folder is printed at the end)
#   --no-doc     print only; leave docs/benchmarks.md alone (also the case when not all parts ran)
# The program folder is $METRONOME_PROGRAM_DIR, else build/program, else one built in build-bench.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=30
write_doc=1
keep=0
tempos=(60 180 400)
all_parts=(timing tunnel changes lead cost rest memory stall pipewire pipewire-changes)
tunnel_bpm=120
tunnel_ms=200
parts=("${all_parts[@]}")
cold_starts=5
source "$root/tests/support/windowpoints.sh"
read -ra indicator < <(window_point BeatIndicator) # the beat picture in our window: x y w h
read -ra start_button < <(window_point StartStop)
read -ra tempo_up < <(window_point TempoUp)
read -ra tempo_down < <(window_point TempoDown)
# GTick's visual tick in its window, x y w h: a bar that flashes on each beat above one that a
# block sweeps across between beats (found from the DAMAGE rectangles it draws).
gtick_tick=(12 40 402 49)
gtick_speed=(365 177) # GTick's Speed field
changes_bpm=120
changes_to=160
changes_count=25 # changes of each kind, at offsets i/25 of a period before the next click
lead_quanta=(1024 4096) # PipeWire's graph cycles for the lead and pipewire-changes rows
stall_bpm=180
stall_ms=300
pipewire_bpm=400
pipewire=(10 5 5 60) # quiet runs, beside stress-ng --cpu 2, beside one hog a core, seconds each
pipewire_root=

# --- inside the private desktop and sound server (run.sh calls itself) -------------------------
# run.sh --inside WORK SECONDS TEMPOS PARTS PIPEWIRE, where PARTS are run in order beside the
# server this call was given: coldstart, timing, tunnel, changes-OUTPUT, lead-OUTPUT, stall, rest,
# cost, memory, pipewire (OUTPUT names the server: null, tunnel, pipewire-QUANTUM).
if [[ "${1:-}" == "--inside" ]]; then
    work=$2
    seconds=$3
    read -r -a tempos <<<"$4"
    read -r -a parts <<<"$5"
    read -r -a pipewire <<<"$6"
    probe=$work/probe
    results=$work/results
    mkdir -p "$results"

    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    # Context switches, voluntary and not, summed over the living threads: each is one time a
    # thread went to sleep (or was put aside) and had to be woken again. Read through cat, as a
    # thread may end between the listing and the read.
    switches() {
        cat "/proc/$1"/task/*/status 2>/dev/null |
            awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }'
    }
    threads() { ls "/proc/$1/task" 2>/dev/null | tr '\n' ' '; }
    # What a process has used so far, as key=value lines: NAME_ticks_WHEN, NAME_switches_WHEN,
    # NAME_threads_WHEN (a thread that ends between two readings takes its switches with it).
    usage() { # name pid when
        echo "$1_ticks_$3=$(cpu_ticks "$2")"
        echo "$1_switches_$3=$(switches "$2")"
        echo "$1_threads_$3=$(threads "$2")"
    }
    now() { date +%s.%N; }
    stop_process() {
        kill -CONT "$1" 2>/dev/null || true # a stall must not outlive its run
        kill -TERM "$1" 2>/dev/null || return 0
        for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
        kill -KILL "$1" 2>/dev/null || true
    }
    server_pid() { cat "$METRONOME_PULSE_PIDFILE"; }
    display_pid() { echo "$METRONOME_DISPLAY_PID"; }

    # A fresh copy of our program folder with the tempo in Config.ini; prints its path.
    prepare_ours() {
        local dir=$work/ours-$1
        rm -rf "$dir" && mkdir -p "$dir/home" "$dir/runtime" && chmod 700 "$dir/runtime"
        cp -r "$work/program/." "$dir/"
        # Written out before it runs: pages of a file still being written back would count as
        # the program's own dirty memory.
        sync "$dir/metronome"
        printf '[METRONOME]\r\nLeTempo=%s\r\nBattActif=non\r\nBattement=4\r\nLeVolume=65535\r\nStyle=1\r\n' \
            "$1" >"$dir/Config.ini"
        echo "$dir"
    }
    # A private home whose ~/.gtickrc sets the tempo, no accent, and the PulseAudio output; its
    # visual tick is on where the picture is measured ($gtick_visual), off where it would only
    # cost.
    gtick_visual=0
    prepare_gtick() {
        local dir=$work/gtick-$1
        rm -rf "$dir" && mkdir -p "$dir/home"
        printf '%s\n' 'SampleFilename = <default>' 'SoundDevice = <pulseaudio>' 'MinBPM = 30' \
            'MaxBPM = 400' "Speed = $1" 'Volume = 100' 'Meter = 1' 'ShowAccentTable = 0' \
            'Accents = 0' "VisualTick = $gtick_visual" >"$dir/home/.gtickrc"
        echo "$dir"
    }
    # An empty Qt Widgets window of our window's size: the floor Qt sets for a start.
    prepare_bare() {
        local dir=$work/bare
        mkdir -p "$dir/home" "$dir/runtime" && chmod 700 "$dir/runtime"
        cp "$work/barewindow" "$dir/" && sync "$dir/barewindow"
        echo "$dir"
    }
    # Starts a program in its folder; prints "milliseconds window pid". With $ours_log set, our
    # sound layer's log (the server's answers, the commit lead) goes to DIR/sound.log.
    ours_log=
    launch() { # program dir
        case $1 in
        ours)
            if [[ -n $ours_log ]]; then
                (cd "$2" && XDG_RUNTIME_DIR=$2/runtime HOME=$2/home QT_LOGGING_RULES=metronome.sound.debug=true \
                    "$probe" launch 'Métronome' -- ./metronome 2>"$2/sound.log")
            else
                (cd "$2" && XDG_RUNTIME_DIR=$2/runtime HOME=$2/home "$probe" launch 'Métronome' -- ./metronome)
            fi
            ;;
        gtick) (cd "$2" && HOME=$2/home "$probe" launch GTick -- gtick 2>/dev/null) ;;
        bare) (cd "$2" && XDG_RUNTIME_DIR=$2/runtime HOME=$2/home "$probe" launch 'Bare Qt window' -- ./barewindow) ;;
        esac
    }
    # Start and Stop are the same command in both programs.
    press_start() { # program window
        if [[ $1 == ours ]]; then
            xdotool mousemove --window "$2" "${start_button[@]}" click 1
        else
            xdotool windowactivate --sync "$2" key --clearmodifiers ctrl+s
        fi
    }
    # Launches a program at a tempo; sets $window and $pid, or returns 1 without a window.
    open_program() { # program bpm
        local dir
        dir=$("prepare_$1" "$2")
        read -r _ window pid < <(launch "$1" "$dir")
        if [[ $window == 0 ]]; then
            echo "   $1 did not show its window" >&2
            stop_process "$pid"
            return 1
        fi
        sleep 0.5 # let the window settle: start-up repaints are not beats
    }
    # Watches the drawings in the program's beat picture (ours) or visual tick (GTick) for the
    # run and a little more, in the background; sets $damage_pid.
    start_damage() { # program window out seconds
        local region=("${indicator[@]}")
        [[ $1 == gtick ]] && region=("${gtick_tick[@]}")
        "$probe" damage "$2" "${region[@]}" "$4" "$3" >/dev/null &
        damage_pid=$!
    }
    # Records the sink's monitor for the run and a little more (or SECONDS), in the background;
    # returns once the first samples arrive, so that the first click cannot be missed.
    start_recorder() { # folder [seconds]
        "$probe" record "$1/rec.raw" "$1/rec.times" "${2:-$((seconds + 2))}" &
        record_pid=$!
        for _ in $(seq 100); do [[ -s $1/rec.raw ]] && break; sleep 0.02; done
    }
    # On PipeWire the same from the pipe sink's own recording, in the background: what it writes
    # over SECONDS from now, and its recorder's reads put in probe record's rec.times. The sink
    # writes each block into its FIFO in the graph cycle that takes it, and reports no latency: a
    # block is heard from the moment it is written, as on a sound card that plays what it is
    # given at once, and the program counts the same (its timeline is the server's read index and
    # a sink latency of 0). So each read's first frame was heard when the read returned, less how
    # late the recorder woke (a few µs on a quiet machine; the clock's median over a second drops
    # the late ones): latency 0 in rec.times.
    start_sink_recording() { # folder seconds
        local raw=$METRONOME_TEST_RECORDING first
        first=$(($(stat -c %s "$raw") / 4 * 4))
        (
            sleep "$2"
            local last
            last=$(($(stat -c %s "$raw") / 4 * 4))
            dd if="$raw" of="$1/rec.raw" bs=1M status=none iflag=skip_bytes,count_bytes \
                skip="$first" count=$((last - first))
            awk -v first="$first" -v last="$last" '$2 >= first && $2 + $3 <= last {
                printf "%s %d 0\n", $1, ($2 - first) / 4 }' "${raw%.raw}.times" >"$1/rec.times"
            cp "$METRONOME_TEST_BACKLOG" "$1/backlog.txt"
        ) &
        record_pid=$!
    }

    cold_start_runs() {
        for program in ours gtick bare; do
            for _ in $(seq "$cold_starts"); do
                dir=$("prepare_$program" 120)
                read -r ms _ pid < <(launch "$program" "$dir")
                echo "$program $ms" >>"$results/coldstart.txt"
                stop_process "$pid"
                sleep 0.3
            done
        done
    }

    # Each tempo recorded from the sink's monitor, with the CPU used and, for ours, the picture.
    timing_runs() { # folder
        for bpm in "${tempos[@]}"; do
            for program in ours gtick; do
                echo "== $program at $bpm BPM (${seconds} s)"
                out=$1/$program-$bpm
                mkdir -p "$out"
                gtick_visual=1 open_program "$program" "$bpm" || continue
                start_damage "$program" "$window" "$out/damage.txt" $((seconds + 5))
                start_recorder "$out"
                ticks_before=$(cpu_ticks "$pid")
                started=$(now)
                started_ns=$("$probe" now)
                press_start "$program" "$window"
                sleep $((seconds / 2))
                sink_latency=$(pactl list sinks | sed -n 's/.*Latency: \([0-9]*\) usec.*/\1/p' | head -1)
                wait "$record_pid" || echo "   the recorder failed" >&2
                ticks_after=$(cpu_ticks "$pid")
                finished=$(now)
                hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
                kill -TERM "$damage_pid" 2>/dev/null; wait "$damage_pid" || true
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
                    echo "started_ns=$started_ns"
                } >"$out/run.txt"
            done
        done
    }

    # A change sent to the program's window at AT_NS (probe send, XTest), logged in OUT as "kind
    # sent_ns done_ns": just before its events and once the X server had them all. Stop and Start
    # are the button (ours) or Ctrl+S (GTick, its window active); a tempo step is 40 clicks on
    # our tempo's up or down arrow, and the new tempo typed into GTick's Speed field.
    send_change() { # program window kind out at_ns
        local events tempo=$changes_to
        [[ $3 == down ]] && tempo=$changes_bpm
        case $1:$3 in
        ours:start | ours:stop) events=("click:${start_button[0]}:${start_button[1]}") ;;
        gtick:start | gtick:stop) events=(ctrl:0x73) ;;
        ours:up | ours:down) # clicks: held (or keys alone) the arrows step by 10 after a while
            local arrow=("${tempo_up[@]}") n
            [[ $3 == down ]] && arrow=("${tempo_down[@]}")
            events=()
            for n in $(seq $((changes_to - changes_bpm))); do events+=("click:${arrow[0]}:${arrow[1]}"); done ;;
        gtick:*) # End, the field emptied, the digits (keysyms 0x30 to 0x39), Return
            events=(key:0xff57 "key:0xff08*4")
            for digit in $(echo "$tempo" | sed 's/./& /g'); do events+=("key:0x3$digit"); done
            events+=(key:0xff0d) ;;
        esac
        echo "$3 $("$probe" send "$2" "$5" "${events[@]}")" >>"$4"
    }

    # Changes while playing at $changes_bpm BPM, recorded with the picture, on the server this
    # call was given (OUTPUT names it). Stops: Start, then Stop (3 − i/25) periods later, i from
    # 0 to 24, and a pause for the last click to be heard and ring out. Steps: from a Start, the
    # tempo up to $changes_to and back down in turns, one change every 3 periods and 1/25 of one,
    # so that they fall over the whole beat. Ours logs its commit lead meanwhile.
    changes_runs() { # output
        local period_ns=$((60000000000 / changes_bpm)) kind out length at i
        local cycle_ns=$((3 * period_ns + 1300000000)) step_ns=$((3 * period_ns + period_ns / changes_count))
        for kind in stops steps; do
            for program in ours gtick; do
                echo "== $program, $kind at $changes_bpm BPM ($1)"
                out=$results/changes/$1/$program-$kind
                mkdir -p "$out" && : >"$out/changes.txt"
                if [[ $kind == stops ]]; then
                    length=$((changes_count * cycle_ns / 1000000000 + 4))
                else
                    length=$(((2 * changes_count * step_ns + 2 * period_ns) / 1000000000 + 4))
                fi
                ours_log=1 gtick_visual=1 open_program "$program" "$changes_bpm" || continue
                [[ $program == gtick ]] && xdotool windowactivate --sync "$window"
                if [[ $kind == steps ]]; then # the keys go to the tempo's arrows, or GTick's field
                    if [[ $program == ours ]]; then
                        xdotool mousemove --window "$window" "${tempo_up[@]}" click 1
                        xdotool mousemove --window "$window" "${tempo_down[@]}" click 1
                    else
                        xdotool mousemove --window "$window" "${gtick_speed[@]}" click 1
                    fi
                    sleep 0.3
                fi
                start_damage "$program" "$window" "$out/damage.txt" $((length + 3))
                if [[ $1 == pipewire-* ]]; then
                    start_sink_recording "$out" "$length"
                else
                    start_recorder "$out" "$length"
                fi
                at=$(($("$probe" now) + 500000000))
                if [[ $kind == stops ]]; then
                    for i in $(seq 0 $((changes_count - 1))); do
                        send_change "$program" "$window" start "$out/changes.txt" "$at"
                        send_change "$program" "$window" stop "$out/changes.txt" \
                            $((at + (3 * changes_count - i) * period_ns / changes_count))
                        at=$((at + cycle_ns))
                    done
                else
                    if [[ $program == ours ]]; then
                        # Through the media controls: a click on the button would take the keys'
                        # focus from the tempo's arrows. The only instance has the plain name.
                        "$probe" now "$at" >/dev/null
                        echo "start $("$probe" now) $("$probe" now)" >>"$out/changes.txt"
                        dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.metronome \
                            /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.Play >/dev/null ||
                            echo "   the media controls did not take Play" >&2
                    else
                        send_change gtick "$window" start "$out/changes.txt" "$at"
                    fi
                    for i in $(seq 0 $((2 * changes_count - 1))); do
                        at=$((at + step_ns))
                        send_change "$program" "$window" "$([[ $((i % 2)) == 0 ]] && echo up || echo down)" \
                            "$out/changes.txt" "$at"
                    done
                fi
                wait "$record_pid" || echo "   the recorder failed" >&2
                kill -TERM "$damage_pid" 2>/dev/null; wait "$damage_pid" || true
                stop_process "$pid"
                [[ $program == ours ]] && cp "$work/ours-$changes_bpm/sound.log" "$out/"
                {
                    echo "program=$program"
                    echo "bpm=$changes_bpm"
                    echo "to_bpm=$changes_to"
                    echo "kind=$kind"
                    echo "output=$1"
                    echo "seconds=$length"
                } >"$out/run.txt"
            done
        done
    }

    # Our program alone on the server this call was given (OUTPUT names it): Start, a few seconds
    # of playing, Stop; what its sound layer logs of the commit lead meanwhile.
    lead_runs() { # output
        echo "== ours, its commit lead ($1)"
        local out=$results/lead/$1
        mkdir -p "$out"
        ours_log=1 open_program ours "$changes_bpm" || return 0
        press_start ours "$window"
        sleep 5
        press_start ours "$window"
        sleep 1
        stop_process "$pid"
        cp "$work/ours-$changes_bpm/sound.log" "$out/"
        echo "output=$1" >"$out/run.txt"
    }

    # One tempo recorded while the whole program is stopped (SIGSTOP) now and then, as a busy or
    # swapping machine would stop it. Every 5 s plus a fifth of a period, so that the stalls fall
    # at different phases of the beat.
    stall_runs() {
        local every
        every=$(awk "BEGIN { print 5 + 60 / $stall_bpm / 5 }")
        for program in ours gtick; do
            echo "== $program at $stall_bpm BPM, stopped ${stall_ms} ms every ${every} s (${seconds} s)"
            out=$results/stall/$program-$stall_bpm
            mkdir -p "$out"
            open_program "$program" "$stall_bpm" || continue
            start_recorder "$out"
            press_start "$program" "$window"
            # The first stall once the clicks run; the last one over a second before the end, so
            # that what follows it is recorded.
            "$probe" stall "$pid" "$stall_ms" 2 "$every" $((seconds - 1)) "$out/stalls.txt" &
            stall_pid=$!
            wait "$record_pid" || echo "   the recorder failed" >&2
            wait "$stall_pid" || echo "   the stalls stopped early" >&2
            stop_process "$pid"
            {
                echo "program=$program"
                echo "bpm=$stall_bpm"
                echo "seconds=$seconds"
                echo "stall_ms=$stall_ms"
            } >"$out/run.txt"
        done
    }

    # Adds to OUT/usage.txt what the program (if a pid is given), the sound server and the X
    # server use over the run's length from now.
    measure_usage() { # out program pid|""
        local server display before after started finished
        server=$(server_pid)
        display=$(display_pid)
        before=$(if [[ -n $3 ]]; then usage program "$3" before; fi
            usage server "$server" before; usage display "$display" before)
        started=$(now)
        sleep "$seconds"
        after=$(if [[ -n $3 ]]; then usage program "$3" after; fi
            usage server "$server" after; usage display "$display" after)
        finished=$(now)
        {
            echo "program=$2"
            echo "seconds=$seconds"
            echo "clk_tck=$(getconf CLK_TCK)"
            echo "wall_s=$(awk "BEGIN { print $finished - $started }")"
            echo "$before"
            echo "$after"
        } >>"$1/usage.txt"
    }

    # At rest: first the server with no client at all, then each program with its window open,
    # after playing briefly and being stopped, as it rests between uses.
    rest_runs() {
        echo "== the sound server alone (${seconds} s)"
        out=$results/rest/server
        mkdir -p "$out" && : >"$out/usage.txt"
        sleep 2 # the idle sink is suspended after a second
        measure_usage "$out" none ""
        for program in ours gtick; do
            echo "== $program with its window open, stopped (${seconds} s)"
            out=$results/rest/$program
            mkdir -p "$out" && : >"$out/usage.txt"
            open_program "$program" 120 || continue
            press_start "$program" "$window"
            sleep 2
            press_start "$program" "$window"
            sleep 3 # past the last click, the stream's cork and the sink's suspension
            measure_usage "$out" "$program" "$pid"
            stop_process "$pid"
        done
    }

    # Playing: program and server over the run, with nothing else connected to the server (no
    # recorder, no stream of silence) to set its pace. From a second after Start: GTick spins
    # while stopped, and the moments before its start would be charged to its playing.
    cost_runs() {
        for bpm in "${tempos[@]}"; do
            for program in ours gtick; do
                echo "== $program at $bpm BPM, cost (${seconds} s)"
                out=$results/cost/$program-$bpm
                mkdir -p "$out" && echo "bpm=$bpm" >"$out/usage.txt"
                open_program "$program" "$bpm" || continue
                press_start "$program" "$window"
                sleep 1
                measure_usage "$out" "$program" "$pid"
                stop_process "$pid"
                sleep 2 # the sink suspended again before the next program starts
            done
        done
    }

    # RSS and private dirty memory (smaps_rollup) as KEY_rss_kb and KEY_dirty_kb lines.
    memory_use() { # key pid
        awk -v key="$1" '/^Rss:/ { print key "_rss_kb=" $2 } /^Private_Dirty:/ { print key "_dirty_kb=" $2 }' \
            "/proc/$2/smaps_rollup"
    }
    # Each program's memory with its window open and stopped, then after playing twice the run's
    # length at 180 BPM; the empty Qt window's at rest as the floor.
    memory_runs() {
        for program in ours gtick bare; do
            echo "== $program memory, at rest and after $((2 * seconds)) s at 180 BPM"
            out=$results/memory/$program
            mkdir -p "$out"
            if [[ $program == bare ]]; then
                read -r _ window pid < <(launch bare "$(prepare_bare)")
            else
                open_program "$program" 180 || continue
            fi
            sleep 2
            { echo "program=$program"; memory_use rest "$pid"; } >"$out/memory.txt"
            if [[ $program != bare ]]; then
                press_start "$program" "$window"
                sleep $((2 * seconds))
                memory_use playing "$pid" >>"$out/memory.txt"
                echo "playing_s=$((2 * seconds))" >>"$out/memory.txt"
            fi
            stop_process "$pid"
            sleep 2
        done
    }

    # PipeWire: ours, GTick and a plain click track at once, each into a pipe sink of its own
    # (pipewireserver.sh --sink peer --sink track), so that all three meet the same graph cycles:
    # a block the graph itself loses shows in the click track too. Each sink records what the
    # graph mixed for it, with no capture stream in between. The first runs on a quiet machine,
    # the next beside stress-ng --cpu 2, the last beside a hog on every core.
    pipewire_runs() {
        local quiet=${pipewire[0]} stressed=${pipewire[1]} full=${pipewire[2]} length=${pipewire[3]}
        local sinks=(metronome_test peer track) period track run load out stress_pid
        period=$((48000 * 60 / pipewire_bpm))
        track=$work/clicktrack.raw
        # A second of silence, then a 2 ms burst every period for the run and a little more.
        python3 - "$track" "$period" $((length * pipewire_bpm / 60 + 10)) <<'PY'
import array, sys
path, period, clicks = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
samples = array.array("f", bytes(4 * (48000 + period * clicks)))
for click in range(clicks):
    for i in range(96):
        samples[48000 + click * period + i] = 0.5 if i % 2 == 0 else -0.5
with open(path, "wb") as f:
    f.write(samples.tobytes())
PY
        for run in $(seq $((quiet + stressed + full))); do
            load=quiet
            [[ $run -gt $quiet ]] && load=stressed
            [[ $run -gt $((quiet + stressed)) ]] && load="full load"
            echo "== PipeWire run $run ($load): ours, GTick and a click track at $pipewire_bpm BPM (${length} s)"
            out=$results/pipewire/run-$run
            mkdir -p "$out"
            stress_pid=
            if [[ $load != quiet ]]; then
                local hogs=2
                [[ $load == stressed ]] || hogs=$(nproc)
                stress-ng --cpu "$hogs" --timeout $((length + 30))s >/dev/null 2>&1 &
                stress_pid=$!
            fi
            # GTick first, so that our window, opened last, is on top where the pointer clicks.
            PULSE_SINK=peer open_program gtick "$pipewire_bpm" || { [[ -z $stress_pid ]] || kill "$stress_pid"; continue; }
            local gtick_window=$window gtick_pid=$pid
            open_program ours "$pipewire_bpm" || { stop_process "$gtick_pid"; [[ -z $stress_pid ]] || kill "$stress_pid"; continue; }
            local ours_window=$window ours_pid=$pid
            declare -A first=()
            for sink in "${sinks[@]}"; do first[$sink]=$(stat -c %s "$METRONOME_PULSE_DIR/$sink.raw"); done
            press_start ours "$ours_window"
            press_start gtick "$gtick_window"
            PULSE_SINK=track pacat --raw --format=float32le --rate=48000 --channels=1 \
                --client-name=click-track "$track" &
            local track_pid=$!
            sleep $((length + 2))
            kill "$track_pid" 2>/dev/null || true
            wait "$track_pid" 2>/dev/null || true
            stop_process "$ours_pid"
            stop_process "$gtick_pid"
            if [[ -n $stress_pid ]]; then kill "$stress_pid" 2>/dev/null || true; wait "$stress_pid" 2>/dev/null || true; fi
            for sink in "${sinks[@]}"; do
                local program=${sink/metronome_test/ours}
                program=${program/peer/gtick}
                program=${program/track/click track}
                local folder=$out/${sink}
                mkdir -p "$folder"
                dd if="$METRONOME_PULSE_DIR/$sink.raw" of="$folder/rec.raw" bs=1M status=none \
                    iflag=skip_bytes,count_bytes skip="${first[$sink]}" count=$((48000 * 4 * (length + 2)))
                {
                    echo "program=$program"
                    echo "bpm=$pipewire_bpm"
                    echo "seconds=$length"
                    echo "load=$load"
                    echo "backlog=$(cat "$METRONOME_PULSE_DIR/$sink.backlog")"
                } >"$folder/run.txt"
            done
            sleep 1
        done
        pipewire_version=$(pactl info 2>/dev/null | sed -n 's/.*on PipeWire \([0-9.]*\).*/\1/p' | head -1)
        echo "${pipewire_version:-unknown}" >"$results/pipewire/version.txt"
    }

    for part in "${parts[@]}"; do
        case $part in
        coldstart) cold_start_runs ;;
        timing) timing_runs "$results/$part" ;;
        tunnel) tempos=("$tunnel_bpm") && timing_runs "$results/$part" ;;
        changes-*) changes_runs "${part#changes-}" ;;
        lead-*) lead_runs "${part#lead-}" ;;
        pipewire) pipewire_runs ;;
        stall) stall_runs ;;
        rest) rest_runs ;;
        cost) cost_runs ;;
        memory) memory_runs ;;
        *) echo "run.sh --inside: unknown part $part" >&2; exit 2 ;;
        esac
    done
    exit 0
fi

# --- outside: tools, program, private desktop and sound servers, report ------------------------
usage="usage: bench/run.sh [--seconds N] [--tempos LIST] [--parts LIST] [--pipewire LIST] [--keep] [--no-doc]"
while [[ $# -gt 0 ]]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --tempos) read -r -a tempos <<<"$2"; shift 2 ;;
    --parts) read -r -a parts <<<"$2"; shift 2 ;;
    --pipewire)
        read -r -a pipewire <<<"$2"
        [[ ${#pipewire[@]} -eq 3 ]] && pipewire=("${pipewire[0]}" "${pipewire[1]}" 0 "${pipewire[2]}")
        shift 2
        ;;
    --pipewire-root) pipewire_root=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-doc) write_doc=0; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
wanted() { [[ " ${parts[*]} " == *" $1 "* ]]; }
for part in "${parts[@]}"; do
    [[ " ${all_parts[*]} " == *" $part "* ]] || { echo "unknown part $part; $usage" >&2; exit 2; }
done
# The figures block holds the whole benchmark: a partial run would drop the other parts' tables.
if [[ $write_doc -eq 1 ]]; then
    for part in "${all_parts[@]}"; do
        if ! wanted "$part"; then
            write_doc=0
            echo "Not every part runs: docs/benchmarks.md is left alone."
            break
        fi
    done
fi

# The test desktop and sound server, plus the peer and what the probe is built with.
"$root/scripts/deps.sh" --test --bench

# shellcheck source=bench/build.sh
source "$root/bench/build.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/metronome-bench.XXXXXX")
bus_pid=
finish() {
    if [[ -n $bus_pid ]]; then kill "$bus_pid" 2>/dev/null || true; wait "$bus_pid" 2>/dev/null || true; fi
    if [[ $keep -eq 0 ]]; then rm -rf "$work"; fi
}
trap finish EXIT
# A private session bus, as every desktop has: the programs join it as they would there (ours
# once its window shows, for the media controls), so its cost at rest and playing is counted.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus.address" </dev/null \
    >"$work/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 200); do [[ -s $work/bus.address ]] && break; sleep 0.05; done
[[ -s $work/bus.address ]] || { echo "bench/run.sh: dbus-daemon did not start" >&2; cat "$work/bus.log" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus.address")
export DBUS_SESSION_BUS_ADDRESS
# A snapshot of the program: a rebuild during the run cannot change what is measured, and the
# settings our runs write stay out of the build folder.
cp -r "$program" "$work/program"
cp "$probe_binary" "$work/probe"
cp "$bare_binary" "$work/barewindow"
results=$work/results
mkdir -p "$results"

command="bench/run.sh $*"
date=$(date -u '+%Y-%m-%d %H:%M UTC')
machine="$(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
desktop=$root/tests/support/desktop.sh
inside=("$root/bench/run.sh" --inside "$work" "$seconds" "${tempos[*]}")
# The last argument of each inside call: the PipeWire part's runs.
pipewire_runs_argument=${pipewire[*]}
skip() { echo "$1" | tee -a "$results/skipped.txt" >&2; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >"$results/load.txt"

# Recorded runs: the null sink kept running by a stream of silence, so recordings start at once.
recorded=()
if wanted timing; then recorded+=(coldstart timing); fi
if wanted stall; then recorded+=(stall); fi
if [[ ${#recorded[@]} -gt 0 ]]; then
    "$desktop" -- "$root/tests/support/soundserver.sh" -- "${inside[@]}" "${recorded[*]}" \
        "$pipewire_runs_argument"
fi

# Through a tunnel to a second server, which is what is heard and recorded.
if wanted tunnel; then
    "$desktop" -- "$root/tests/support/soundserver.sh" --tunnel "$tunnel_ms" -- "${inside[@]}" \
        tunnel "$pipewire_runs_argument"
fi

# Changes on the null sink and through the tunnel; then our commit lead on each output, PipeWire's
# included (bounded in time as the PipeWire part is, and skipped with a note if it cannot start).
if wanted changes; then
    "$desktop" -- "$root/tests/support/soundserver.sh" -- "${inside[@]}" changes-null \
        "$pipewire_runs_argument"
    "$desktop" -- "$root/tests/support/soundserver.sh" --tunnel "$tunnel_ms" -- "${inside[@]}" \
        changes-tunnel "$pipewire_runs_argument"
fi
if wanted lead; then
    "$desktop" -- "$root/tests/support/soundserver.sh" -- "${inside[@]}" lead-null \
        "$pipewire_runs_argument"
    "$desktop" -- "$root/tests/support/soundserver.sh" --tunnel "$tunnel_ms" -- "${inside[@]}" \
        lead-tunnel "$pipewire_runs_argument"
    for quantum in "${lead_quanta[@]}"; do
        status=0
        timeout --kill-after=10 120 "$desktop" -- bash "$root/tests/support/pipewireserver.sh" \
            --quantum "$quantum" ${pipewire_root:+--root "$pipewire_root"} -- "${inside[@]}" \
            "lead-pipewire-$quantum" "$pipewire_runs_argument" || status=$?
        [[ $status -eq 0 ]] || skip "Lead on PipeWire at $quantum frames: the run failed (status $status)."
    done
fi

# The changes on PipeWire, at each graph cycle: four runs of some 80 s (Stops and steps, ours and
# GTick), bounded in time with room for slow starts.
if wanted pipewire-changes; then
    for quantum in "${lead_quanta[@]}"; do
        echo "== Changes on PipeWire at $quantum frames (tests/support/pipewireserver.sh)"
        status=0
        timeout --kill-after=10 600 "$desktop" -- bash "$root/tests/support/pipewireserver.sh" \
            --quantum "$quantum" ${pipewire_root:+--root "$pipewire_root"} -- "${inside[@]}" \
            "changes-pipewire-$quantum" "$pipewire_runs_argument" || status=$?
        case $status in
        0) ;;
        124 | 137) skip "Changes on PipeWire at $quantum frames: stopped after running too long; its rows may be incomplete." ;;
        125) skip "Changes on PipeWire at $quantum frames: skipped, pipewireserver.sh could not start its server (status 125)." ;;
        *) skip "Changes on PipeWire at $quantum frames: the part failed (status $status); its rows may be incomplete." ;;
        esac
    done
fi

# Cost and rest beside a server as on a desktop, idle and then suspended when nothing plays: the
# recorder's 5 ms fragments and the stream of silence would set its pace for both programs.
idle=()
if wanted rest; then idle+=(rest); fi
if wanted cost; then idle+=(cost); fi
if wanted memory; then idle+=(memory); fi
if [[ ${#idle[@]} -gt 0 ]]; then
    "$desktop" -- "$root/tests/support/soundserver.sh" --idle-sink -- "${inside[@]}" "${idle[*]}" \
        "$pipewire_runs_argument"
fi

# PipeWire's server is optional: its failure must not cost the figures measured so far. Its time
# is bounded, as a server that never answers would otherwise hold the benchmark forever.
if wanted pipewire; then
    pipewire_server=$root/tests/support/pipewireserver.sh
    if [[ ! -f $pipewire_server ]]; then
        skip "PipeWire: skipped, tests/support/pipewireserver.sh is missing."
    else
        echo "== PipeWire (tests/support/pipewireserver.sh)"
        status=0
        timeout --kill-after=10 $((120 + (pipewire[0] + pipewire[1] + pipewire[2]) * (pipewire[3] + 30))) \
            "$desktop" -- bash "$pipewire_server" --sink peer --sink track \
            ${pipewire_root:+--root "$pipewire_root"} -- "${inside[@]}" \
            pipewire "$pipewire_runs_argument" || status=$?
        case $status in
        0) ;;
        124 | 137) skip "PipeWire: stopped after running too long; its rows may be incomplete." ;;
        125) skip "PipeWire: skipped, pipewireserver.sh could not start its server (status 125)." ;;
        *) skip "PipeWire: the part failed (status $status); its rows may be incomplete." ;;
        esac
    fi
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$results/load.txt"

report=$(METRONOME_ONSETS=$onsets_binary python3 "$root/bench/analyse.py" "$results")
load=$(cat "$results/load.txt")
echo
echo "$report"
echo "$load"

if [[ $write_doc -eq 1 ]]; then
    {
        printf '`%s` on %s, %s.\n' "$command" "$date" "$machine"
        printf 'Load average (1, 5, 15 min): %s.\n\n' "${load//$'\n'/; }"
        printf '%s\n' "$report"
    } | python3 "$root/bench/figuresblock.py" "$root/docs/benchmarks.md" "<!-- figures -->" \
        "Latest figures"
    echo "Written to docs/benchmarks.md"
fi
# The pictures, from this run's data: into docs/ beside the figures, else beside the recordings.
pictures=$root/docs
[[ $write_doc -eq 1 ]] || pictures=$work/results
# Debian's own Python, whose matplotlib scripts/deps.sh --bench installs.
METRONOME_ONSETS=$onsets_binary /usr/bin/python3 "$root/bench/plots.py" "$results" "$pictures"
[[ $keep -eq 0 ]] || echo "Recordings kept in $work/results"
