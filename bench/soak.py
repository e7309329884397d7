#!/usr/bin/env python3
"""Turns a run of bench/soak.sh into figures, as markdown.

Usage: soak.py RUN_DIR

RUN_DIR holds:
  rec.raw      the sink's monitor, mono float32 at 48000 Hz (probe record); an hour is 690 MB
  rec.times    "now_ns frames_before latency_us" per block read (CLOCK_MONOTONIC)
  run.txt      key=value lines written by soak.sh: bpm, seconds, clk_tck, wall_s,
               program_ticks_before/after, server_ticks_before/after, load_before, load_after,
               and program_ended_s when the program was gone before the end
  samples.txt  "elapsed_s rss_kb fds threads server_rss_kb" for the program, from Start on
Clicks are found as bench/analyse.py finds them, by the tests' own onset finder (bench/onsets.cpp:
where the signal first reaches 30 % of the recording's peak after 10 ms below it), which reads
the hour's recording a part at a time. Missed and doubled beats and the interval figures are
analyse.py's own. Only the standard library and that finder, as analyse.py.
"""

import os
import statistics
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the benchmark
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from analyse import (RATE, beat_figures, clock_readings, number, onsets,  # noqa: E402
                     read_key_values)

def recording_clock(path):
    """How the recording's frames kept to CLOCK_MONOTONIC: (wall s, ppm, step ms).

    Each block read gives an estimate of when frame 0 was captured (as analyse.frame_clock),
    which stays put while the sink's clock keeps to the system's. The medians of each second's
    estimates give the sink clock's rate against CLOCK_MONOTONIC (ppm, positive when the sink
    plays more frames than a second's worth a second: the median change from one second to the
    next) and the largest change apart from that rate (ms): frames the server dropped from an
    overrun record stream would show there as a step.
    """
    seconds = {}
    first_ns = last_ns = None
    for now_ns, _, estimate in clock_readings(path):
        first_ns = now_ns if first_ns is None else first_ns
        last_ns = now_ns
        seconds.setdefault((now_ns - first_ns) // 1_000_000_000, []).append(estimate / 1e6)
    medians = [statistics.median(seconds[s]) for s in sorted(seconds)]
    if len(medians) < 3:
        return None
    changes = [b - a for a, b in zip(medians, medians[1:])]
    rate = statistics.median(changes)  # ms per second
    return (last_ns - first_ns) / 1e9, -rate * 1000, max(abs(c - rate) for c in changes)


def read_samples(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) == 5:
                rows.append((float(fields[0]),) + tuple(int(p) for p in fields[1:]))
    return rows


def cpu(info, name):
    try:
        ticks = int(info[name + "_ticks_after"]) - int(info[name + "_ticks_before"])
        return 100.0 * ticks / int(info["clk_tck"]) / float(info["wall_s"])
    except (KeyError, ValueError, ZeroDivisionError):
        return None


def report(folder):
    info = read_key_values(os.path.join(folder, "run.txt"))
    bpm = int(info["bpm"])
    seconds = float(info["seconds"])
    frames, peak = onsets(os.path.join(folder, "rec.raw"))
    beats = beat_figures(frames, bpm, seconds)
    period_ms = 60000 // bpm
    lines = ["| BPM | length s | clicks heard (expected) | missed | doubled | IOI stdev ms "
             "| IOI p99 ms | IOI max ms | period error ms |", "|" + "---|" * 9]
    lines.append("| %d | %g | %d (%d) | %d | %d | %s | %s | %s | %s |" % (
        bpm, seconds, beats["counted"], beats["expected"], beats["missed"], beats["doubled"],
        number(beats.get("ioi_stdev_ms")), number(beats.get("ioi_p99_ms")),
        number(beats.get("ioi_max_ms")), number(beats.get("period_error_ms"))))

    samples = read_samples(os.path.join(folder, "samples.txt"))
    lines += ["", "| program | at start | at end | max | min |", "|---|---|---|---|---|"]
    if samples:
        first, last = samples[0], samples[-1]
        for label, index, scale, digits in (("RSS MB", 1, 1024, 1), ("open fds", 2, 1, 0),
                                            ("threads", 3, 1, 0), ("server RSS MB", 4, 1024, 1)):
            values = [s[index] / scale for s in samples]
            lines.append("| %s | %.*f | %.*f | %.*f | %.*f |" % (
                label, digits, first[index] / scale, digits, last[index] / scale, digits,
                max(values), digits, min(values)))
    program_cpu, server_cpu = cpu(info, "program"), cpu(info, "server")
    lines += ["", "| CPU % of one core, Start to end | program | sound server | sum |",
              "|---|---|---|---|",
              "| %.1f s | %s | %s | %s |" % (
                  float(info.get("wall_s", "nan")), number(program_cpu, 2), number(server_cpu, 2),
                  number(None if program_cpu is None or server_cpu is None
                         else program_cpu + server_cpu, 2))]

    notes = ["load average (1, 5, 15 min) before Start: %s; at the end: %s" % (
        info.get("load_before", "n/a"), info.get("load_after", "n/a"))]
    notes.append("recorded peak %.3f; %d clicks found in the whole recording; nominal period "
                 "%d ms (60000 div %d) = %d frames" % (peak, len(frames), period_ms, bpm,
                                                       period_ms * RATE // 1000))
    if samples:
        # Start, every ten minutes, end.
        steps = [samples[0]] + [s for s in samples[1:-1] if round(s[0]) % 600 == 0]
        steps += samples[-1:] if len(samples) > 1 else []
        steps = ["%.0f s: %.1f MB, %d fds, %d threads, server %.1f MB" % (
            s[0], s[1] / 1024, s[2], s[3], s[4] / 1024) for s in steps]
        notes.append("program over the run (%d samples, one a minute): %s" % (
            len(samples), "; ".join(steps)))
    if "program_ended_s" in info:
        notes.append("the program was gone %s s after Start" % info["program_ended_s"])
    clock = recording_clock(os.path.join(folder, "rec.times"))
    if clock:
        length = os.path.getsize(os.path.join(folder, "rec.raw")) / 4 / RATE
        notes.append("recording: %.2f s of sound (frames / 48000) read over %.2f s; the sink's "
                     "clock against CLOCK_MONOTONIC: %+.0f ppm, largest step apart from that "
                     "%.2f ms (a dropped stretch of recording would show there)" % (
                         (length,) + clock))
    return "\n".join(lines + ["", "Notes:", ""] + ["- " + n for n in notes])


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    print(report(sys.argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
