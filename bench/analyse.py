#!/usr/bin/env python3
"""Turns the runs bench/run.sh recorded into figures: a markdown table per part, then notes.

Usage: analyse.py RESULTS_DIR [--markdown OUT]

RESULTS_DIR/timing/<program>-<bpm>/ each hold:
  rec.raw     the sink's monitor, mono float32 at 48000 Hz (probe record)
  rec.times   "now_ns frames_before latency_us" per block read (CLOCK_MONOTONIC)
  run.txt     key=value lines written by run.sh: program, bpm, seconds, cpu_ticks, clk_tck,
              wall_s, vmhwm_kb, sink_latency_us, started_ns (just before Start)
  damage.txt  optional: "now_ns server_ms x y w h" per drawing in the beat indicator (ours) or the
              visual tick (GTick's) (probe damage)
RESULTS_DIR/tunnel/<program>-<bpm>/ the same, through a tunnel sink.
RESULTS_DIR/changes/<output>/<program>-<kind>/ (output: null, tunnel or pipewire-<quantum>; kind:
  stops or steps) hold rec.raw, rec.times and damage.txt as above, changes.txt: "kind sent_ns
  done_ns" per change (start, stop, up, down), run.txt (program, bpm, to_bpm, kind, output,
  seconds) and, for ours, sound.log: its sound layer's log, "commit lead X ms" among it. On
  PipeWire rec.raw is the pipe sink's own recording and rec.times its recorder's reads (latency
  0: a block is heard as it is written), with backlog.txt: the largest backlog its recorder found
  and the FIFO's size.
RESULTS_DIR/lead/<output>/ (null, tunnel, pipewire-<quantum>) hold run.txt (output) and sound.log,
  our program's log over a few seconds of playing.
RESULTS_DIR/pipewire/run-<n>/<sink>/ holds what a pipe sink of PipeWire's graph recorded of one
  program playing at once with the others (ours, GTick and a plain click track): rec.raw, mono
  float32 at 48000 Hz from just before Start, and run.txt (program, bpm, seconds, load: quiet or
  stressed, backlog: the largest backlog its recorder found and the FIFO's size);
  RESULTS_DIR/pipewire/version.txt names the PipeWire version.
RESULTS_DIR/stall/<program>-<bpm>/ holds rec.raw, rec.times, run.txt (program, bpm, seconds,
  stall_ms) and stalls.txt: "stop_ns cont_ns" per stall (probe stall).
RESULTS_DIR/cost/<program>-<bpm>/usage.txt and RESULTS_DIR/rest/<program or server>/usage.txt
  hold key=value lines: bpm (cost only), program, seconds, clk_tck, wall_s, and for the program
  (when there is one), the sound server ("server") and the X server ("display"),
  NAME_ticks_WHEN, NAME_switches_WHEN and NAME_threads_WHEN with WHEN before or after the run.
RESULTS_DIR/memory/<program>/memory.txt holds program, rest_rss_kb, rest_dirty_kb and, for the
  programs that played, playing_rss_kb, playing_dirty_kb and playing_s.
RESULTS_DIR/coldstart.txt holds "program milliseconds" lines (ours, gtick, bare: the empty Qt
window); RESULTS_DIR/skipped.txt, parts that did not run and why.
Only the standard library and the benchmark's own onset finder (bench/onsets.cpp): the machine
running the benchmark may have nothing else.
"""

import bisect
import math
import os
import statistics
import subprocess
import sys

RATE = 48000
WINDOW_SIZE = (249, 185)  # the window's client area, w h
INDICATOR = (111, 94, 45, 41)  # the beat picture in the window, x y w h
# GTick's visual tick, x y w h: a bar 16 high that flashes on each beat, above one that a block
# sweeps across between the beats (bench/run.sh watches the same rectangle).
GTICK_TICK = (12, 40, 402, 49)


def read_key_values(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key:
                values[key] = value
    return values


# The onset finder the tests use too (bench/onsets.cpp), which bench/build.sh builds.
ONSETS = os.environ.get("METRONOME_ONSETS") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "build-bench", "bench", "onsets")


def onsets(path, gap=RATE // 100):
    """The clicks of a recording file and its peak: (onset frames, peak).

    A click starts where the signal first reaches 30 % of the loudest sample after `gap` frames
    below it (bench/onsets.cpp). A relative threshold suits both programs' sounds; the quiet gap
    (10 ms) keeps the oscillation inside one click from counting as a second click.
    """
    lines = subprocess.run([ONSETS, path, str(gap)], check=True, capture_output=True,
                           text=True).stdout.split()
    return [int(frame) for frame in lines[2:]], float(lines[1])


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    index = min(len(ordered) - 1, max(0, math.ceil(fraction * len(ordered)) - 1))
    return ordered[index]


def beat_figures(frames, bpm, seconds):
    """Missed and doubled beats and the spread of inter-onset intervals, in ms."""
    period = 60.0 / bpm
    times = [f / RATE for f in frames]
    result = {"expected": round(seconds / period), "counted": 0, "missed": 0, "doubled": 0}
    if not times:
        return result
    start = times[0]
    # The measured window starts half a period before the first click, so jitter at either
    # edge cannot add or drop a beat.
    window = [t for t in times if t < start - period / 2 + seconds]
    result["counted"] = len(window)
    deviations = []
    intervals = []
    for earlier, later in zip(window, window[1:]):
        interval = later - earlier
        beats = round(interval / period)
        if interval < period / 2:
            result["doubled"] += 1
        elif beats >= 2:
            result["missed"] += beats - 1
        else:
            intervals.append(interval)
            deviations.append((interval - period) * 1000)
    # A missing tail (clicks that stopped early) is missing beats too.
    result["missed"] += max(0, result["expected"] - result["counted"] - result["missed"]
                            + result["doubled"])
    if len(deviations) >= 2:
        result["ioi_stdev_ms"] = statistics.pstdev(deviations)
        result["ioi_p99_ms"] = percentile([abs(d) for d in deviations], 0.99)
        result["ioi_max_ms"] = max(abs(d) for d in deviations)
        result["period_error_ms"] = statistics.fmean(intervals) * 1000 - period * 1000
    return result


def clock_readings(path):
    """The recorder's timing readings (rec.times): (now_ns, frames_before, estimate_ns) each.

    The stream's latency says how long ago the next unread frame was captured, so every block
    read gives one estimate of when frame 0 was captured, on CLOCK_MONOTONIC.
    """
    readings = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 3:
                continue
            now_ns, frames_before, latency_us = (int(p) for p in parts)
            readings.append((now_ns, frames_before,
                             now_ns - latency_us * 1000 - frames_before * 1e9 / RATE))
    return readings


def frame_clock(path):
    """CLOCK_MONOTONIC time (ns) of frame 0 of the recording, and how far the estimates spread.

    Every block read gives one estimate (clock_readings); the median drops the blocks whose
    reading was late. The spread is the 5th to 95th percentile of the estimates around it, ms: a
    few ms where the server reports its latency well (PulseAudio), much more where it does not.
    """
    estimates = [estimate for _, _, estimate in clock_readings(path)]
    if not estimates:
        return None, None
    origin = statistics.median(estimates)
    return origin, ((percentile(estimates, 0.05) - origin) / 1e6,
                    (percentile(estimates, 0.95) - origin) / 1e6)


# How far on either side of a click the blocks read are taken to place it on CLOCK_MONOTONIC.
LOCAL_CLOCK_FRAMES = RATE


def local_clock(path):
    """Each frame's CLOCK_MONOTONIC time (ns), from the blocks read within a second of it.

    The sink's clock runs some hundreds of ppm away from CLOCK_MONOTONIC, so one origin for a
    whole run smears the later clicks by milliseconds. Each frame is placed by the median of the
    estimates of the blocks read within LOCAL_CLOCK_FRAMES of it instead. Returns the placing
    function and the spread of the estimates around their local median (5th to 95th percentile,
    ms, over the whole run), or (None, None) without readings.
    """
    readings = sorted((frames, estimate) for _, frames, estimate in clock_readings(path))
    if not readings:
        return None, None
    positions = [frame for frame, _ in readings]
    medians = {}

    def origin_near(frame):
        low = bisect.bisect_left(positions, frame - LOCAL_CLOCK_FRAMES)
        high = bisect.bisect_right(positions, frame + LOCAL_CLOCK_FRAMES)
        if low == high:  # no reading that near: the nearest one
            low = max(0, min(low, len(readings) - 1))
            high = low + 1
        key = (low, high)
        if key not in medians:
            medians[key] = statistics.median(estimate for _, estimate in readings[low:high])
        return medians[key]

    residuals = [estimate - origin_near(frame) for frame, estimate in readings[::10]]
    spread = (percentile(residuals, 0.05) / 1e6, percentile(residuals, 0.95) / 1e6)
    return (lambda frame: origin_near(frame) + frame * 1e9 / RATE), spread


# Beyond this spread of the recording's clock (ms, 5th to 95th percentile), the sound→picture
# figure is shown as unsure: the clock, not the program, would decide it.
CLOCK_SPREAD_MS = 10


def shows_beat(program, rx, ry, rw, rh):
    """Whether a drawing is a beat shown: ours, one inside the beat picture (not a whole-window
    repaint); GTick's, one across the whole of its flashing bar and no more than the visual tick
    (not the block sweeping the bar below, nor a whole-window repaint)."""
    if program == "gtick":
        x, y, w, h = GTICK_TICK
        return (rx <= x + 2 and rx + rw >= x + w - 2 and ry <= y + 2 and ry + rh >= y + 14
                and ry >= y - 2 and ry + rh <= y + h + 2)
    x, y, w, h = INDICATOR
    inside = rx >= x - 2 and ry >= y - 2 and rx + rw <= x + w + 2 and ry + rh <= y + h + 2
    # A beat drawn in the same frame as another control (the tempo display at a step) comes as
    # one rectangle around both, short of the whole window's.
    around = (rx <= x and ry <= y and rx + rw >= x + w and ry + rh >= y + h
              and (rw, rh) != WINDOW_SIZE)
    return inside or around


def picture_changes(path, program="ours"):
    """Times (ns) of the drawings that show a beat (shows_beat)."""
    times = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 6:
                continue
            now_ns, _, rx, ry, rw, rh = (int(p) for p in parts)
            if shows_beat(program, rx, ry, rw, rh):
                if not times or now_ns - times[-1] > 5_000_000:  # one change, several rectangles
                    times.append(now_ns)
    return times


def picture_offsets(sounds, changes, starts, period_ns):
    """Picture change minus click, ms, for every click whose own picture change was found.

    `sounds` are the clicks on CLOCK_MONOTONIC (ns), `starts` the times of the Starts. From each
    Start the first click is paired with the first picture change, then each later click with
    the change nearest to it plus the offset of the pair before (within half a period): so a
    picture a beat or more away from its sound (GTick's through a tunnel) is still paired with
    its own click, not with a neighbour's.
    """
    offsets = []
    bounds = sorted(starts) + [float("inf")]
    for begin, end in zip(bounds, bounds[1:]):
        clicks = [t for t in sounds if begin <= t < end]
        shown = [t for t in changes if begin <= t < end]
        if not clicks or not shown or abs(shown[0] - clicks[0]) > 2e9:
            continue
        offset = shown[0] - clicks[0]
        offsets.append(offset / 1e6)
        for sound in clicks[1:]:
            wanted = sound + offset
            j = bisect.bisect_left(shown, wanted)
            near = min(shown[max(0, j - 1):j + 1], key=lambda t: abs(t - wanted))
            if abs(near - wanted) <= period_ns / 2:
                offset = near - sound
                offsets.append(offset / 1e6)
    return offsets


def offset_summary(offsets, clicks):
    return "%+.1f med, %.1f..%+.1f (p5..p95), %d/%d beats" % (
        statistics.median(offsets), percentile(offsets, 0.05), percentile(offsets, 0.95),
        len(offsets), clicks)


def analyse_run(folder):
    info = read_key_values(os.path.join(folder, "run.txt"))
    bpm = int(info["bpm"])
    seconds = float(info["seconds"])
    frames, peak = onsets(os.path.join(folder, "rec.raw"))
    row = {"program": info["program"], "bpm": bpm, "peak": peak}
    row.update(beat_figures(frames, bpm, seconds))
    wall = float(info.get("wall_s", "nan"))
    ticks = int(info.get("cpu_ticks", "0"))
    row["cpu_pct"] = 100.0 * ticks / int(info.get("clk_tck", "100")) / wall if wall > 0 else None
    row["rss_mb"] = int(info.get("vmhwm_kb", "0")) / 1024
    row["sink_latency_ms"] = int(info.get("sink_latency_us", "-1000")) / 1000
    time_of, spread = local_clock(os.path.join(folder, "rec.times"))
    row["clock_spread"] = spread
    damage = os.path.join(folder, "damage.txt")
    if os.path.exists(damage):
        changes = picture_changes(damage, info["program"])
        if time_of is None or not changes or not frames:
            row["picture"] = "n/a (no clock or no picture change seen)"
        else:
            # Older runs did not note the Start: the first drawing seen stands for it.
            started = int(info.get("started_ns", changes[0] - 1))
            offsets = picture_offsets([time_of(f) for f in frames], changes, [started],
                                      60e9 / bpm)
            if len(offsets) >= 2:
                row["picture"] = offset_summary(offsets, len(frames))
                if spread[1] - spread[0] > CLOCK_SPREAD_MS:
                    row["picture"] = "unsure (clock spread %.0f ms): %s" % (
                        spread[1] - spread[0], row["picture"])
            else:
                row["picture"] = "n/a (%d of %d clicks had a picture change)" % (
                    len(offsets), len(frames))
    return row


def cold_starts(path):
    starts = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and parts[1] != "timeout":
                    starts.setdefault(parts[0], []).append(float(parts[1]))
    return starts


def number(value, digits=3):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "n/a"
    return "%.*f" % (digits, value)


def timing_table(rows):
    header = ("| program | BPM | beats (expected) | missed | doubled | IOI stdev ms | IOI p99 ms "
              "| IOI max ms | period error ms | CPU % | peak RSS MB | sound→picture ms |")
    lines = [header, "|" + "---|" * 12]
    for r in rows:
        lines.append("| %s | %d | %d (%d) | %d | %d | %s | %s | %s | %s | %s | %.1f | %s |" % (
            r["program"], r["bpm"], r["counted"], r["expected"], r["missed"], r["doubled"],
            number(r.get("ioi_stdev_ms")), number(r.get("ioi_p99_ms")),
            number(r.get("ioi_max_ms")), number(r.get("period_error_ms")),
            number(r["cpu_pct"], 2), r["rss_mb"], r.get("picture", "—")))
    return lines


PROGRAM_NAMES = {"ours": "ours", "gtick": "gtick", "bare": "empty Qt window"}


def cold_start_table(starts):
    """Each program's median, and its ratio to the empty Qt window's: the floor Qt sets."""
    lines = ["| program | cold start ms (median of %s) | ÷ empty Qt window | all runs ms |" % (
        "/".join(str(len(v)) for v in starts.values()) or "0")]
    lines.append("|---|---|---|---|")
    floor = statistics.median(starts["bare"]) if starts.get("bare") else None
    for program, values in starts.items():
        median = statistics.median(values)
        lines.append("| %s | %.1f | %s | %s |" % (
            PROGRAM_NAMES.get(program, program), median, number(ratio(median, floor), 2),
            " ".join("%.0f" % v for v in values)))
    return lines


def memory_table(runs):
    """RSS and private dirty memory at rest and after playing, in MB; ours over GTick's."""
    lines = ["| program | RSS at rest MB | private dirty at rest MB | RSS playing MB "
             "| private dirty playing MB |", "|---|---|---|---|---|"]
    order = {"ours": 0, "gtick": 1, "bare": 2}

    def mb(f, key):
        return number(int(f[key]) / 1024, 1) if key in f else "—"

    for f in sorted(runs, key=lambda f: order.get(f.get("program"), 3)):
        lines.append("| %s | %s | %s | %s | %s |" % (
            PROGRAM_NAMES.get(f.get("program"), f.get("program")), mb(f, "rest_rss_kb"),
            mb(f, "rest_dirty_kb"), mb(f, "playing_rss_kb"), mb(f, "playing_dirty_kb")))
    notes = []
    by_program = {f.get("program"): f for f in runs}
    ours, peer = by_program.get("ours"), by_program.get("gtick")
    if ours and peer:
        for when in ("rest", "playing"):
            key = when + "_dirty_kb"
            if key in ours and key in peer:
                notes.append("memory: our private dirty memory %s is %.2f × GTick's" % (
                    "at rest" if when == "rest" else "after %s s playing" % ours.get(
                        "playing_s", "?"), int(ours[key]) / int(peer[key])))
    return lines, notes


# --- cost and rest ----------------------------------------------------------------------------

def usage_figures(path):
    """CPU % of one core and wake-ups per second of the program and the server over one run.

    Wake-ups are context switches (voluntary and not) summed over the threads alive at the end;
    a thread that ended during the run took its switches with it, so those are noted.
    """
    info = read_key_values(path)
    wall = float(info.get("wall_s", "nan"))
    tick = int(info.get("clk_tck", "100"))
    figures = {"program": info.get("program", "?"), "bpm": int(info.get("bpm", "0")),
               "seconds": float(info.get("seconds", "nan")), "ended": {}}
    for name in ("program", "server", "display"):
        try:
            ticks = int(info[name + "_ticks_after"]) - int(info[name + "_ticks_before"])
            switches = int(info[name + "_switches_after"]) - int(info[name + "_switches_before"])
        except (KeyError, ValueError):  # no such process, or it was gone at a reading
            continue
        if not wall > 0:
            continue
        figures[name + "_cpu"] = 100.0 * ticks / tick / wall
        figures[name + "_wakeups"] = switches / wall
        ended = (set(info.get(name + "_threads_before", "").split())
                 - set(info.get(name + "_threads_after", "").split()))
        if ended:
            figures["ended"][name] = len(ended)
    return figures


def add(a, b):
    return None if a is None or b is None else a + b


def ratio(a, b):
    return None if a is None or b is None or b <= 0 else a / b


def usage_cells(f, digits):
    """CPU of the program, the sound server, the X server and their sum; the same for wake-ups.

    The X server draws what the program shows (our beat picture on every beat), so it counts.
    """
    cpu = add(add(f.get("program_cpu", 0.0), f.get("server_cpu")), f.get("display_cpu"))
    wakeups = add(add(f.get("program_wakeups", 0.0), f.get("server_wakeups")),
                  f.get("display_wakeups"))
    return cpu, wakeups, [number(f.get("program_cpu"), digits), number(f.get("server_cpu"), digits),
                          number(f.get("display_cpu"), digits), number(cpu, digits),
                          number(f.get("program_wakeups"), 1), number(f.get("server_wakeups"), 1),
                          number(f.get("display_wakeups"), 1), number(wakeups, 1)]


def ended_notes(label, f):
    return ["%s: %d %s thread(s) ended during the run; their wake-ups are not counted"
            % (label, count, name) for name, count in sorted(f["ended"].items())]


def cost_table(runs):
    """One row per tempo and program; the ratio of the sums on our rows."""
    lines = ["| BPM | program | program CPU % | sound server CPU % | X server CPU % | sum CPU % "
             "| sum CPU ours/GTick | program wake-ups/s | sound server wake-ups/s "
             "| X server wake-ups/s | sum wake-ups/s | sum wake-ups ours/GTick |",
             "|" + "---|" * 12]
    notes = []
    by_key = {(f["bpm"], f["program"]): f for f in runs}
    for bpm in sorted({f["bpm"] for f in runs}):
        peer = by_key.get((bpm, "gtick"))
        peer_sums = usage_cells(peer, 2)[:2] if peer else (None, None)
        for program in ("ours", "gtick"):
            f = by_key.get((bpm, program))
            if f is None:
                continue
            cpu, wakeups, cells = usage_cells(f, 2)
            cpu_ratio = number(ratio(cpu, peer_sums[0]), 2) if program == "ours" else "—"
            wakeup_ratio = number(ratio(wakeups, peer_sums[1]), 2) if program == "ours" else "—"
            lines.append("| %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                bpm, program, cells[0], cells[1], cells[2], cells[3], cpu_ratio, cells[4],
                cells[5], cells[6], cells[7], wakeup_ratio))
            notes += ended_notes("cost %s %d" % (program, bpm), f)
    return lines, notes


def rest_table(runs):
    """The server alone, then each program with its window open and stopped."""
    lines = ["| at rest | program CPU % | sound server CPU % | X server CPU % | sum CPU % "
             "| program wake-ups/s | sound server wake-ups/s | X server wake-ups/s "
             "| sum wake-ups/s |", "|" + "---|" * 9]
    notes = []
    order = {"none": 0, "ours": 1, "gtick": 2}
    for f in sorted(runs, key=lambda f: order.get(f["program"], 3)):
        _, _, cells = usage_cells(f, 3)
        if f["program"] == "none":
            label = "no client, servers alone"
            cells[0] = cells[4] = "—"
        else:
            label = "%s, window open, stopped" % f["program"]
        lines.append("| %s | %s |" % (label, " | ".join(cells)))
        notes += ended_notes("rest %s" % f["program"], f)
    return lines, notes


# --- stalls -----------------------------------------------------------------------------------

def grid_fit(times, period, splits):
    """The beat grid set at Start: (anchor s, period s).

    Each click gets a beat number from the intervals before it. The period is the median of the
    slopes between pairs of clicks with no stall between them (Theil-Sen), so a program whose
    period is a little off its nominal one (ours counts whole milliseconds) is not charged with a
    drift, and a program that comes back from a stall on a moved grid does not bend the slope.
    The anchor is taken from the clicks before the first stall: the grid the program started on.
    """
    beats = [0]
    for earlier, later in zip(times, times[1:]):
        beats.append(beats[-1] + max(0, round((later - earlier) / period)))
    segment = [sum(1 for s in splits if s <= t) for t in times]
    slopes = [(times[j] - times[i]) / (beats[j] - beats[i])
              for i in range(len(times)) for j in range(i + 1, len(times))
              if segment[i] == segment[j] and beats[j] != beats[i]]
    fitted = statistics.median(slopes) if slopes else period
    first = [(t, b) for t, b, s in zip(times, beats, segment) if s == 0] or list(zip(times, beats))
    anchor = statistics.median(t - fitted * b for t, b in first)
    return anchor, fitted


def grid_deviations(times, anchor, period):
    """Each click's distance from the nearest beat of the grid, ms (at most half a period)."""
    return [(t - anchor - period * round((t - anchor) / period)) * 1000 for t in times]


def analyse_stall(folder):
    info = read_key_values(os.path.join(folder, "run.txt"))
    bpm = int(info["bpm"])
    seconds = float(info["seconds"])
    frames, peak = onsets(os.path.join(folder, "rec.raw"))
    row = {"program": info["program"], "bpm": bpm, "peak": peak,
           "stall_ms": int(info.get("stall_ms", "0")), "stalls": []}
    row.update(beat_figures(frames, bpm, seconds))
    stalls = []
    with open(os.path.join(folder, "stalls.txt"), encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                stalls.append((int(parts[0]), int(parts[1])))
    row["stall_count"] = len(stalls)
    period = 60.0 / bpm
    times = [f / RATE for f in frames]
    times = [t for t in times if t < times[0] - period / 2 + seconds] if times else []
    if len(times) < 3:
        return row
    # The stalls put on the recording's time line: they split the clicks for the grid, and each
    # gets where in the beat it began and the worst click from its start to a second after its end.
    origin, _ = frame_clock(os.path.join(folder, "rec.times"))
    spans = [((stopped - origin) / 1e9, (continued - origin) / 1e9)
             for stopped, continued in stalls] if origin is not None else []
    anchor, fitted = grid_fit(times, period, [start for start, _ in spans])
    deviations = grid_deviations(times, anchor, fitted)
    row["clicks"] = list(zip(times, deviations))  # for bench/plots.py
    row["spans"] = spans
    row["grid_max_ms"] = max(abs(d) for d in deviations)
    row["off_grid"] = sum(1 for d in deviations if abs(d) > 5)
    for start, end in spans:
        phase = ((start - anchor) / fitted) % 1.0
        near = [d for t, d in zip(times, deviations) if start <= t <= end + 1.0]
        row["stalls"].append((phase, max(near, key=abs) if near else None, len(near)))
    return row


def stall_table(rows):
    lines = ["| program | BPM | stalls | clicks heard (expected) | missed | doubled "
             "| max deviation from grid ms | clicks > 5 ms off grid |", "|" + "---|" * 8]
    notes = []
    for r in rows:
        lines.append("| %s | %d | %d × %d ms | %d (%d) | %d | %d | %s | %s |" % (
            r["program"], r["bpm"], r["stall_count"], r["stall_ms"], r["counted"], r["expected"],
            r["missed"], r["doubled"], number(r.get("grid_max_ms"), 1),
            r.get("off_grid", "n/a")))
        if r["stalls"]:
            notes.append("stall %s %d, per stall (beat phase at the stop: the worst click's "
                         "distance from the grid, clicks until 1 s after the stall): %s" % (
                             r["program"], r["bpm"], "; ".join(
                                 "%.2f: %s ms, %d clicks" % (phase, "n/a" if worst is None
                                                             else "%+.1f" % worst, count)
                                 for phase, worst, count in r["stalls"])))
    return lines, notes


# --- changes: Stops and tempo steps ------------------------------------------------------------

# A click and a picture change further apart than this are not one beat shown as heard.
MATCH_MS = 5


def read_changes(path):
    """The changes bench/run.sh sent: (kind, ns). A Start counts from just before its events
    (what follows it is of its segment), any other change from when the X server had them all."""
    changes = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3:
                changes.append((parts[0], int(parts[1] if parts[0] == "start" else parts[2])))
    return changes


def start_times(path):
    """When the X server had each Start's events, ns: the click the program takes."""
    with open(path, encoding="utf-8") as f:
        return [int(parts[2]) for parts in (line.split() for line in f)
                if len(parts) == 3 and parts[0] == "start"]


def nearest_gap(t, others):
    """The distance from t to the nearest of the sorted times `others`, ns."""
    j = bisect.bisect_left(others, t)
    return min((abs(o - t) for o in others[max(0, j - 1):j + 1]), default=float("inf"))


def stop_leads(sounds, stops, starts, period_ns):
    """What the Stops say of how long before a beat a Stop must come to remove it, ms.

    Each Stop came d before the next beat of the grid its Start set (the first click after the
    Start, one period apart) and k clicks were heard after it: so a Stop d + (k − 1) periods before
    a beat did not remove it, and one d + k periods before did. Returns (the latest lead that some
    Stop showed too short, the earliest that some Stop showed enough, each Stop's d in ms).
    """
    lower, upper, places = -math.inf, math.inf, []
    bounds = sorted(starts) + [math.inf]
    for begin, end in zip(bounds, bounds[1:]):
        clicks = [t for t in sounds if begin <= t < end]
        for stop in (t for t in stops if begin <= t < end):
            if not clicks or clicks[0] > stop:
                continue
            beat = clicks[0] + math.ceil((stop - clicks[0]) / period_ns) * period_ns
            before = beat - stop
            heard = sum(1 for t in clicks if t > stop)
            places.append(before / 1e6)
            upper = min(upper, before + heard * period_ns)
            if heard >= 1:
                lower = max(lower, before + (heard - 1) * period_ns)
    return lower / 1e6, upper / 1e6, places


def analyse_changes(folder):
    info = read_key_values(os.path.join(folder, "run.txt"))
    bpm = int(info["bpm"])
    period_ns = 60e9 / bpm
    frames, peak = onsets(os.path.join(folder, "rec.raw"))
    changes = read_changes(os.path.join(folder, "changes.txt"))
    row = {"program": info["program"], "kind": info["kind"], "output": info["output"],
           "bpm": bpm, "to_bpm": int(info.get("to_bpm", bpm)), "peak": peak,
           "changes": sum(1 for kind, _ in changes if kind != "start"), "clicks": len(frames)}
    time_of, spread = local_clock(os.path.join(folder, "rec.times"))
    row["clock_spread"] = spread
    backlog_file = os.path.join(folder, "backlog.txt")
    if os.path.exists(backlog_file):
        with open(backlog_file, encoding="utf-8") as f:
            backlog = f.read().split()
        row["lossless"] = len(backlog) == 2 and int(backlog[0]) < int(backlog[1])
    damage = os.path.join(folder, "damage.txt")
    if time_of is None or not os.path.exists(damage):
        return row
    sounds = [time_of(f) for f in frames]
    shown = picture_changes(damage, info["program"])
    starts = [t for kind, t in changes if kind == "start"]
    # Drawings before the first Start are the window settling, not beats.
    shown = [t for t in shown if starts and t >= starts[0]]
    row["shown"] = len(shown)
    row["unshown"] = sum(1 for t in sounds if nearest_gap(t, shown) > MATCH_MS * 1e6)
    unheard = [t for t in shown if nearest_gap(t, sounds) > MATCH_MS * 1e6]
    row["unheard"] = len(unheard)
    # Of them, those after a Stop and the last click of its Start: ours comes to rest there.
    bounds = sorted(starts) + [math.inf]
    stops = [t for kind, t in changes if kind == "stop"]
    row["at_rest"] = sum(
        1 for begin, end in zip(bounds, bounds[1:])
        for t in unheard if begin <= t < end
        and any(begin <= stop <= t for stop in stops)
        and all(c < t for c in sounds if begin <= c < end))
    offsets = picture_offsets(sounds, shown, starts, period_ns * bpm / max(bpm, row["to_bpm"]))
    if len(offsets) >= 2:
        row["picture"] = offset_summary(offsets, len(sounds))
        if spread[1] - spread[0] > CLOCK_SPREAD_MS:
            row["picture"] = "unsure (clock spread %.0f ms): %s" % (
                spread[1] - spread[0], row["picture"])
    if row["kind"] == "stops":
        # The first click after each Start, less the period it should come after.
        row["first_after_start"] = []
        for start in start_times(os.path.join(folder, "changes.txt")):
            j = bisect.bisect_right(sounds, start)
            if j < len(sounds):
                row["first_after_start"].append((sounds[j] - start - period_ns) / 1e6)
        row["lead_low"], row["lead_high"], places = stop_leads(
            sounds, [t for kind, t in changes if kind == "stop"], starts, period_ns)
    else:
        # Where each step fell: before the next click heard.
        places = []
        for _, t in (c for c in changes if c[0] != "start"):
            j = bisect.bisect_right(sounds, t)
            if j < len(sounds):
                places.append((sounds[j] - t) / 1e6)
        # The tempos heard between the steps, as the intervals say.
        intervals = [(b - a) / 1e6 for a, b in zip(sounds, sounds[1:])]
        row["intervals"] = [sum(1 for i in intervals if abs(i - 60000 / b) < 2)
                            for b in (bpm, row["to_bpm"])] + [len(intervals)]
    row["places"] = places
    return row


OUTPUT_NAMES = {"null": "null sink", "tunnel": "tunnel of 200 ms"}


def output_order(output):
    """The null sink, the tunnel, then PipeWire by its graph cycle."""
    if output.startswith("pipewire-") and output.split("-", 1)[1].isdigit():
        return (2, int(output.split("-", 1)[1]))
    return ({"null": 0, "tunnel": 1}.get(output, 3), 0)


def output_name(output):
    if output.startswith("pipewire-"):
        return "PipeWire, graph cycle of %s frames" % output.split("-", 1)[1]
    return OUTPUT_NAMES.get(output, output)


def changes_table(rows):
    lines = ["| output | program | changes | clicks heard | clicks with no picture within %d ms "
             "| pictures with no click within %d ms | picture − heard ms | changes' places before "
             "the next beat ms |" % (MATCH_MS, MATCH_MS), "|" + "---|" * 8]
    notes = []
    for r in sorted(rows, key=lambda r: (output_order(r["output"]), r["kind"] != "stops",
                                         r["program"] != "ours")):
        what = ("%d Stops, each after a Start" % r["changes"] if r["kind"] == "stops" else
                "%d steps %d↔%d BPM" % (r["changes"], r["bpm"], r["to_bpm"]))
        places = r.get("places", [])
        lines.append("| %s | %s | %s | %d | %s | %s | %s | %s |" % (
            output_name(r["output"]), r["program"], what, r["clicks"],
            r.get("unshown", "n/a"), "%d (%d after a Stop and its last click)" % (
                r["unheard"], r["at_rest"]) if "unheard" in r else "n/a",
            r.get("picture", "n/a (no clock, picture or pairs)"),
            "%.0f..%.0f (%d)" % (min(places), max(places), len(places)) if places else "n/a"))
        if "intervals" in r:
            notes.append("steps %s %s: intervals heard %d at %d BPM, %d at %d BPM, %d other" % (
                r["output"], r["program"], r["intervals"][0], r["bpm"], r["intervals"][1],
                r["to_bpm"], r["intervals"][2] - r["intervals"][0] - r["intervals"][1]))
        notes.append("changes %s %s %s: peak %.3f, recording clock %s ms" % (
            r["output"], r["program"], r["kind"], r["peak"],
            "n/a" if r.get("clock_spread") is None else "%+.1f..%+.1f" % r["clock_spread"]))
        if r.get("lossless") is False:
            notes.append("changes %s %s %s: the sink's FIFO was found full: sound may have been "
                         "lost" % (r["output"], r["program"], r["kind"]))
    return lines, notes


def start_table(rows):
    """Per output and program: the first click after Start, less one period."""
    lines = ["| output | program | Starts | first click − period ms: median (smallest..largest) |",
             "|---|---|---|---|"]
    for r in sorted((r for r in rows if r.get("first_after_start")),
                    key=lambda r: (output_order(r["output"]), r["program"] != "ours")):
        values = r["first_after_start"]
        lines.append("| %s | %s | %d | %.1f (%.1f..%.1f) |" % (
            output_name(r["output"]), r["program"], len(values), statistics.median(values),
            min(values), max(values)))
    return lines if len(lines) > 2 else []


def logged_leads(path):
    """The commit leads our sound layer logged, ms, in order."""
    leads = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            _, found, rest = line.partition("commit lead ")
            if found and rest.split(" ")[0].replace(".", "", 1).isdigit():
                leads.append(float(rest.split(" ")[0]))
    return leads


def lead_table(results, changes):
    """Per output: the lead ours logs, and what the Stops of the changes rows showed."""
    outputs = sorted({"null", "tunnel"} | {
        n for part in ("lead", "changes") if os.path.isdir(os.path.join(results, part))
        for n in os.listdir(os.path.join(results, part)) if n.startswith("pipewire-")},
        key=output_order)
    lines = ["| output | ours: commit lead it logs ms, last (all) | ours: from the Stops ms "
             "| GTick: from the Stops ms |", "|---|---|---|---|"]
    found = False
    for output in outputs:
        logs = [os.path.join(results, "lead", output, "sound.log")] + [
            os.path.join(results, "changes", output, "ours-%s" % kind, "sound.log")
            for kind in ("stops", "steps")]
        leads = next((logged_leads(p) for p in logs if os.path.exists(p) and logged_leads(p)),
                     [])
        cells = []
        for program in ("ours", "gtick"):
            r = next((r for r in changes if r["output"] == output and r["program"] == program
                      and r["kind"] == "stops" and "lead_low" in r), None)
            if r is None:
                cells.append("—" if output.startswith("pipewire-") else "n/a (no Stops run)")
            elif r["lead_low"] < r["lead_high"]:
                cells.append("%.0f..%.0f" % (max(0.0, r["lead_low"]), r["lead_high"]))
            else:
                cells.append("inconsistent: %.0f, %.0f" % (r["lead_low"], r["lead_high"]))
        if leads or any(c[0].isdigit() or c.startswith("inc") for c in cells):
            found = True
        lines.append("| %s | %s | %s | %s |" % (
            output_name(output), "%.1f (%s)" % (leads[-1], ", ".join(
                "%.1f" % v for v in sorted(set(leads)))) if leads else "n/a (no log)",
            cells[0], cells[1]))
    return lines if found else []


# --- PipeWire, side by side ---------------------------------------------------------------------

OFF_GRID_FRAMES = 2  # a click further than this from its place on the grid is off it


def analyse_pipewire_run(folder):
    """One program's recording of a side-by-side run: its clicks against the grid, in frames."""
    info = read_key_values(os.path.join(folder, "run.txt"))
    bpm = int(info["bpm"])
    seconds = float(info["seconds"])
    frames, peak = onsets(os.path.join(folder, "rec.raw"))
    row = {"program": info["program"], "load": info.get("load", "quiet"), "peak": peak,
           "run": os.path.basename(os.path.dirname(folder)), "bpm": bpm, "seconds": seconds}
    backlog = info.get("backlog", "").split()
    row["lossless"] = len(backlog) == 2 and int(backlog[0]) < int(backlog[1])
    row.update(beat_figures(frames, bpm, seconds))
    period = 60.0 / bpm
    times = [f / RATE for f in frames]
    times = [t for t in times if t < times[0] - period / 2 + seconds] if times else []
    row["clicks"] = len(times)
    if len(times) < 3:
        return row
    # The grid the run kept: its period fitted (GTick's may differ a little from the nominal
    # one), placed by the median click, so that one click off cannot move it.
    anchor, fitted = grid_fit(times, period, [])
    deviations = [d * RATE / 1000 for d in grid_deviations(times, anchor, fitted)]
    row["max_frames"] = max(abs(d) for d in deviations)
    # The first click against the second: a first click put off the grid shows here, where a
    # step later in the run (a block the graph lost) does not.
    row["first_frames"] = ((times[1] - times[0]) - fitted) * RATE
    row["off_grid"] = sum(1 for d in deviations if abs(d) > OFF_GRID_FRAMES)
    row["off_list"] = [(i, d) for i, d in enumerate(deviations) if abs(d) > OFF_GRID_FRAMES]
    return row


def pipewire_table(rows):
    """Per program and load: runs with any click off the grid, the first click's included."""
    lines = ["| program | load | runs | runs with a click off the grid | of them, the first click's "
             "| clicks off the grid (of) | missed | doubled | worst click, frames |",
             "|" + "---|" * 9]
    notes = []
    order = {"click track": 0, "ours": 1, "gtick": 2}
    loads = {"quiet": 0, "stressed": 1, "full load": 2}
    keys = sorted({(r["program"], r["load"]) for r in rows},
                  key=lambda k: (loads.get(k[1], 3), order.get(k[0], 3)))
    for program, load in keys:
        runs = [r for r in rows if r["program"] == program and r["load"] == load]
        bad = [r for r in runs if r.get("off_grid", 0) or r["missed"] or r["doubled"]]
        first = [r for r in runs if abs(r.get("first_frames", 0)) > OFF_GRID_FRAMES]
        lines.append("| %s | %s | %d | %d | %d | %d (%d) | %d | %d | %s |" % (
            program, load, len(runs), len(bad), len(first),
            sum(r.get("off_grid", 0) for r in runs), sum(r["clicks"] for r in runs),
            sum(r["missed"] for r in runs), sum(r["doubled"] for r in runs),
            number(max((r.get("max_frames", 0) for r in runs), default=None), 1)))
        for r in bad:
            notes.append("PipeWire %s, %s %s: %d of %d clicks off the grid (click: frames) %s%s" % (
                r["run"], program, load, r.get("off_grid", 0), r["clicks"], ", ".join(
                    "%d: %+.0f" % (i, d) for i, d in r.get("off_list", [])[:8]),
                "" if len(r.get("off_list", [])) <= 8 else ", …"))
        lost = [r["run"] for r in runs if not r["lossless"]]
        if lost:
            notes.append("PipeWire %s %s: the sink's FIFO was found full in %s: sound may have "
                         "been lost there" % (program, load, ", ".join(lost)))
    return lines, notes


# --- report -----------------------------------------------------------------------------------

def run_folders(folder):
    """The run folders <program>-<bpm> in a part's folder: by program, then tempo."""
    if not os.path.isdir(folder):
        return []
    names = [n for n in os.listdir(folder) if os.path.isdir(os.path.join(folder, n))]
    names.sort(key=lambda n: (n.split("-")[0],
                              int(n.split("-")[-1]) if n.split("-")[-1].isdigit() else 0))
    return [os.path.join(folder, n) for n in names]


def read_runs(results, part, name, read):
    """`read` applied to the file `name` of each run of `part` that wrote one."""
    return [read(os.path.join(folder, name))
            for folder in run_folders(os.path.join(results, part))
            if os.path.isfile(os.path.join(folder, name))]


def report(results):
    """The tables with a title each, then the notes, as markdown."""
    sections = []
    notes = []
    rows = [analyse_run(f) for f in run_folders(os.path.join(results, "timing"))
            if os.path.isfile(os.path.join(f, "run.txt"))]
    if rows:
        sections.append(("Timing (PulseAudio, null sink kept running, recorded)",
                         timing_table(rows)))
        notes += ["%s %d: peak %.3f, sink latency %.1f ms, recording clock %s ms" % (
            r["program"], r["bpm"], r["peak"], r["sink_latency_ms"],
            "n/a" if r["clock_spread"] is None else "%+.1f..%+.1f" % r["clock_spread"])
            for r in rows]
    tunnel = [analyse_run(f) for f in run_folders(os.path.join(results, "tunnel"))
              if os.path.isfile(os.path.join(f, "run.txt"))]
    if tunnel:
        sections.append(("An output that cannot take back what it was given, as Bluetooth "
                         "headphones (PulseAudio, a tunnel sink of 200 ms to a second server, "
                         "recorded there)", timing_table(tunnel)))
        notes += ["tunnel %s %d: peak %.3f, sink latency %.1f ms, recording clock %s ms" % (
            r["program"], r["bpm"], r["peak"], r["sink_latency_ms"],
            "n/a" if r["clock_spread"] is None else "%+.1f..%+.1f" % r["clock_spread"])
            for r in tunnel]
    changes = [analyse_changes(f)
               for output in sorted(os.listdir(os.path.join(results, "changes")))
               for f in run_folders(os.path.join(results, "changes", output))
               if os.path.isfile(os.path.join(f, "run.txt"))] if os.path.isdir(
        os.path.join(results, "changes")) else []
    if changes:
        lines, more = changes_table(changes)
        sections.append(("Stops and tempo steps while playing at %d BPM, recorded with the "
                         "picture; changes' places: from the change to the next beat, smallest.."
                         "largest (count)" % changes[0]["bpm"], lines))
        notes += more
    first = start_table(changes)
    if first:
        sections.append(("The first click after Start, less one period, from when the X server "
                         "had the click, in the Stops' runs at %d BPM" % changes[0]["bpm"], first))
    lead = lead_table(results, changes)
    if lead:
        sections.append(("The lead a change needs before a beat, per output: ours as its sound "
                         "layer logs it (metronome.sound), and as the Stops showed it: the latest "
                         "place that did not remove its beat..the earliest that did", lead))
    starts = cold_starts(os.path.join(results, "coldstart.txt"))
    if starts:
        sections.append(("Cold start", cold_start_table(starts)))
    pipewire = [analyse_pipewire_run(os.path.join(run, sink))
                for run in run_folders(os.path.join(results, "pipewire"))
                for sink in sorted(os.listdir(run))
                if os.path.isfile(os.path.join(run, sink, "run.txt"))]
    if pipewire:
        version_file = os.path.join(results, "pipewire", "version.txt")
        version = open(version_file, encoding="utf-8").read().strip() if os.path.exists(
            version_file) else "unknown"
        lines, more = pipewire_table(pipewire)
        sections.append(("PipeWire %s (pipewire-pulse): ours, GTick and a plain click track at "
                         "once at %d BPM, %g s from Start, each recorded by a pipe sink of its "
                         "own; off the grid: over %d frames" % (
                             version, pipewire[0]["bpm"], pipewire[0]["seconds"],
                             OFF_GRID_FRAMES), lines))
        notes += more
    cost = read_runs(results, "cost", "usage.txt", usage_figures)
    if cost:
        lines, more = cost_table(cost)
        sections.append(("Cost while playing, %g s from a second after Start (PulseAudio, "
                         "idle sink, no recorder)" % cost[0]["seconds"], lines))
        notes += more
    rest = read_runs(results, "rest", "usage.txt", usage_figures)
    if rest:
        lines, more = rest_table(rest)
        sections.append(("At rest, %g s (PulseAudio, idle sink, no recorder)"
                         % rest[0]["seconds"], lines))
        notes += more
    memory = read_runs(results, "memory", "memory.txt", read_key_values)
    if memory:
        lines, more = memory_table(memory)
        sections.append(("Memory (smaps_rollup), window open and stopped, then after playing at "
                         "180 BPM", lines))
        notes += more
    stall = [analyse_stall(f) for f in run_folders(os.path.join(results, "stall"))
             if os.path.isfile(os.path.join(f, "stalls.txt"))]
    if stall:
        lines, more = stall_table(stall)
        sections.append(("Stalls: the program stopped (SIGSTOP) for %d ms now and then, recorded"
                         % stall[0]["stall_ms"], lines))
        notes += more
        notes += ["stall %s %d: peak %.3f" % (r["program"], r["bpm"], r["peak"]) for r in stall]
    skipped = os.path.join(results, "skipped.txt")
    if os.path.exists(skipped):
        with open(skipped, encoding="utf-8") as f:
            notes += [line.strip() for line in f if line.strip()]
    out = []
    for title, lines in sections:
        out += ["**%s**" % title, ""] + lines + [""]
    if notes:
        out += ["Notes (recorded peaks, the sink's latency mid-run, the spread of the recording's "
                "clock, each stall, parts left out):",
                ""] + ["- " + n for n in notes]
    return "\n".join(out).rstrip("\n")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    text = report(sys.argv[1])
    print(text)
    if len(sys.argv) >= 4 and sys.argv[2] == "--markdown":
        with open(sys.argv[3], "w", encoding="utf-8") as f:
            f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
