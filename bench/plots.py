"""The benchmark's pictures, drawn from a run's own data by bench/run.sh beside its figures.

bench-stalls.png  each click's distance from the beat's grid through the stall runs, ours above
                  GTick, the stalls shaded: a program that keeps its grid draws a flat line at 0.
bench-cost.png    the CPU and the wake-ups a second of the program, the sound server and the X
                  server while playing at each tempo and at rest, ours beside GTick.

Usage: plots.py RESULTS_DIR OUT_DIR. Needs Debian's python3-matplotlib; analyse.py does not.
"""

import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analyse  # noqa: E402

NAMES = {"ours": "ours", "gtick": "GTick"}
COLOURS = {"ours": "tab:blue", "gtick": "tab:orange"}
PARTS = (("program", "the program", ""), ("server", "the sound server", "//"),
         ("display", "the X server", ".."))


def stall_picture(results, path):
    rows = [analyse.analyse_stall(f)
            for f in analyse.run_folders(os.path.join(results, "stall"))
            if os.path.isfile(os.path.join(f, "stalls.txt"))]
    rows = sorted((r for r in rows if r.get("clicks")), key=lambda r: r["program"] != "ours")
    if not rows:
        return False
    figure, axes = plt.subplots(len(rows), 1, figsize=(8, 1.9 * len(rows) + 0.6), sharex=True,
                                sharey=True, squeeze=False)
    for axis, row in zip(axes[:, 0], rows):
        for start, end in row["spans"]:
            axis.axvspan(start, end, color="0.85", linewidth=0)
        axis.axhline(0, color="0.6", linewidth=0.6)
        axis.plot([t for t, _ in row["clicks"]], [d for _, d in row["clicks"]], "o",
                  markersize=2.5, color=COLOURS.get(row["program"], "black"))
        axis.set_title("%s at %d BPM: stopped %d times for %d ms (shaded), %d clicks > 5 ms off"
                       % (NAMES.get(row["program"], row["program"]), row["bpm"],
                          row["stall_count"], row["stall_ms"], row.get("off_grid", 0)),
                       loc="left", fontsize=9)
        axis.set_ylabel("from grid, ms", fontsize=8)
        axis.tick_params(labelsize=8)
    axes[-1, 0].set_xlabel("seconds into the recording", fontsize=8)
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)
    return True


def cost_picture(results, path):
    cost = analyse.read_runs(results, "cost", "usage.txt", analyse.usage_figures)
    rest = analyse.read_runs(results, "rest", "usage.txt", analyse.usage_figures)
    # Playing and at rest apart, each on its own scale: GTick's idle loop would flatten the rest.
    panels = [("while playing", [(str(f["bpm"]) + " BPM", f) for f in cost]),
              ("at rest, window open and stopped", [("at rest", f) for f in rest])]
    panels = [(title, [(g, f) for g, f in runs if f["program"] in NAMES])
              for title, runs in panels]
    panels = [(title, runs) for title, runs in panels if runs]
    if not panels:
        return False
    figure, axes = plt.subplots(2, len(panels), figsize=(5 * len(panels), 5.4), squeeze=False,
                                gridspec_kw={"width_ratios": [max(1, len({g for g, _ in runs}))
                                                              for _, runs in panels]})
    width = 0.38
    for column, (title, runs) in enumerate(panels):
        groups = list(dict.fromkeys(group for group, _ in runs))
        for row, (figure_name, unit) in enumerate((("cpu", "CPU, % of one core"),
                                                   ("wakeups", "wake-ups a second"))):
            axis = axes[row, column]
            highest = 0.0
            for group, f in runs:
                x = groups.index(group) + (-width / 2 if f["program"] == "ours" else width / 2)
                bottom = 0.0
                for part, _, hatch in PARTS:
                    value = f.get("%s_%s" % (part, figure_name)) or 0.0
                    axis.bar(x, value, width, bottom=bottom, color=COLOURS[f["program"]],
                             hatch=hatch, edgecolor="white", linewidth=0.5)
                    bottom += value
                highest = max(highest, bottom)
                axis.annotate(("%.2f" if figure_name == "cpu" else "%.0f") % bottom,
                              (x, bottom), textcoords="offset points", xytext=(0, 2),
                              ha="center", fontsize=7)
            axis.set_xticks(range(len(groups)), groups, fontsize=8)
            axis.set_ylabel(unit, fontsize=8)
            axis.set_ylim(0, highest * 1.2 if highest > 0 else 1)
            axis.tick_params(labelsize=8)
            if row == 0:
                axis.set_title(title, fontsize=9)
    handles = [plt.Rectangle((0, 0), 1, 1, color=COLOURS[p]) for p in NAMES] + [
        plt.Rectangle((0, 0), 1, 1, facecolor="0.6", hatch=hatch, edgecolor="white")
        for _, _, hatch in PARTS]
    labels = [NAMES[p] for p in NAMES] + [name for _, name, _ in PARTS]
    figure.legend(handles, labels, loc="upper center", ncol=5, fontsize=8, frameon=False)
    figure.tight_layout(rect=(0, 0, 1, 0.93))
    figure.savefig(path, dpi=100)
    plt.close(figure)
    return True


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    results, out = sys.argv[1], sys.argv[2]
    for name, draw in (("bench-stalls.png", stall_picture), ("bench-cost.png", cost_picture)):
        if draw(results, os.path.join(out, name)):
            print("drew " + os.path.join(out, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
