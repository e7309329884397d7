#!/usr/bin/env python3
"""Turns the runs bench/run.sh recorded into figures: one table row per program and tempo.

Usage: analyse.py RESULTS_DIR [--markdown OUT]

Each run folder RESULTS_DIR/<program>-<bpm>/ holds:
  rec.raw     the sink's monitor, mono float32 at 48000 Hz (probe record)
  rec.times   "now_ns frames_before latency_us" per block read (CLOCK_MONOTONIC)
  run.txt     key=value lines written by run.sh: program, bpm, seconds, cpu_ticks, clk_tck,
              wall_s, vmhwm_kb, sink_latency_us
  damage.txt  optional: "now_ns server_ms x y w h" per drawing in the beat indicator (probe damage)
RESULTS_DIR/coldstart.txt holds "program milliseconds" lines.
Only the standard library: the machine running the benchmark may have nothing else.
"""

import array
import math
import os
import statistics
import sys

RATE = 48000
INDICATOR = (111, 94, 45, 41)  # the beat picture in the window, x y w h


def read_key_values(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key:
                values[key] = value
    return values


def read_samples(path):
    samples = array.array("f")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[: len(data) - len(data) % 4])
    return samples


def onsets(samples, gap=RATE // 100):
    """Frames where a click starts: crossing 30 % of the loudest sample after `gap` frames below.

    A relative threshold suits both programs' sounds; the quiet gap (10 ms) keeps the
    oscillation inside one click from counting as a second click.
    """
    peak = max((abs(s) for s in samples), default=0.0)
    if peak < 1e-3:
        return [], peak
    threshold = 0.3 * peak
    found = []
    quiet = gap
    for i, s in enumerate(samples):
        if s >= threshold or -s >= threshold:
            if quiet >= gap:
                found.append(i)
            quiet = 0
        else:
            quiet += 1
    return found, peak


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


def frame_clock(path):
    """CLOCK_MONOTONIC time (ns) of frame 0 of the recording.

    The stream's latency says how long ago the next unread frame was captured, so every block
    read gives one estimate; the median drops the blocks whose reading was late.
    """
    estimates = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 3:
                continue
            now_ns, frames_before, latency_us = (int(p) for p in parts)
            estimates.append(now_ns - latency_us * 1000 - frames_before * 1e9 / RATE)
    return statistics.median(estimates) if estimates else None


def picture_changes(path):
    """Times (ns) of drawings that lie inside the beat picture (not whole-window repaints)."""
    x, y, w, h = INDICATOR
    times = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) != 6:
                continue
            now_ns, _, rx, ry, rw, rh = (int(p) for p in parts)
            if rx >= x - 2 and ry >= y - 2 and rx + rw <= x + w + 2 and ry + rh <= y + h + 2:
                if not times or now_ns - times[-1] > 5_000_000:  # one change, several rectangles
                    times.append(now_ns)
    return times


def picture_offsets(frames, origin_ns, changes, bpm):
    """Picture change minus click, ms, for every click with a change within half a period."""
    half = 60.0 / bpm / 2 * 1e9
    offsets = []
    j = 0
    for frame in frames:
        sound = origin_ns + frame * 1e9 / RATE
        while j + 1 < len(changes) and abs(changes[j + 1] - sound) <= abs(changes[j] - sound):
            j += 1
        if changes and abs(changes[j] - sound) <= half:
            offsets.append((changes[j] - sound) / 1e6)
    return offsets


def analyse_run(folder):
    info = read_key_values(os.path.join(folder, "run.txt"))
    bpm = int(info["bpm"])
    seconds = float(info["seconds"])
    samples = read_samples(os.path.join(folder, "rec.raw"))
    frames, peak = onsets(samples)
    row = {"program": info["program"], "bpm": bpm, "peak": peak}
    row.update(beat_figures(frames, bpm, seconds))
    wall = float(info.get("wall_s", "nan"))
    ticks = int(info.get("cpu_ticks", "0"))
    row["cpu_pct"] = 100.0 * ticks / int(info.get("clk_tck", "100")) / wall if wall > 0 else None
    row["rss_mb"] = int(info.get("vmhwm_kb", "0")) / 1024
    row["sink_latency_ms"] = int(info.get("sink_latency_us", "-1000")) / 1000
    damage = os.path.join(folder, "damage.txt")
    if os.path.exists(damage):
        origin = frame_clock(os.path.join(folder, "rec.times"))
        changes = picture_changes(damage)
        if origin is None or not changes or not frames:
            row["picture"] = "n/a (no clock or no picture change seen)"
        else:
            offsets = picture_offsets(frames, origin, changes, bpm)
            if len(offsets) >= 2:
                row["picture"] = "%+.1f med, %.1f..%+.1f (p5..p95), %d/%d beats" % (
                    statistics.median(offsets), percentile(offsets, 0.05),
                    percentile(offsets, 0.95), len(offsets), len(frames))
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


def table(rows, starts):
    header = ("| program | BPM | beats (expected) | missed | doubled | IOI stdev ms | IOI p99 ms "
              "| IOI max ms | period error ms | CPU % | peak RSS MB | sound→picture ms |")
    lines = [header, "|" + "---|" * 12]
    for r in rows:
        lines.append("| %s | %d | %d (%d) | %d | %d | %s | %s | %s | %s | %s | %.1f | %s |" % (
            r["program"], r["bpm"], r["counted"], r["expected"], r["missed"], r["doubled"],
            number(r.get("ioi_stdev_ms")), number(r.get("ioi_p99_ms")),
            number(r.get("ioi_max_ms")), number(r.get("period_error_ms")),
            number(r["cpu_pct"], 2), r["rss_mb"], r.get("picture", "—")))
    lines.append("")
    lines.append("| program | cold start ms (median of %s) | all runs ms |" % (
        "/".join(str(len(v)) for v in starts.values()) or "0"))
    lines.append("|---|---|---|")
    for program, values in starts.items():
        lines.append("| %s | %.1f | %s |" % (program, statistics.median(values),
                                              " ".join("%.0f" % v for v in values)))
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    results = sys.argv[1]
    rows = []
    for name in sorted(os.listdir(results), key=lambda n: (n.split("-")[0],
                                                           int(n.split("-")[-1])
                                                           if n.split("-")[-1].isdigit() else 0)):
        folder = os.path.join(results, name)
        if os.path.isfile(os.path.join(folder, "run.txt")):
            rows.append(analyse_run(folder))
    text = table(rows, cold_starts(os.path.join(results, "coldstart.txt")))
    print(text)
    for r in rows:
        print("%s %d: peak %.3f, sink latency %.1f ms" % (r["program"], r["bpm"], r["peak"],
                                                          r["sink_latency_ms"]))
    if len(sys.argv) >= 4 and sys.argv[2] == "--markdown":
        with open(sys.argv[3], "w", encoding="utf-8") as f:
            f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
