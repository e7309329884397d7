#!/usr/bin/env bash
# Fuzzing figures: builds the fuzz targets (the "fuzz" preset, in build-fuzz) and runs each for a
# million executions from its seeds and a scratch corpus, through tests/fuzz/run.sh (so the
# regression inputs run first). Prints, per target, executions, time, executions per second,
# coverage, corpus and faults found, and writes them to docs/fuzz.md. Figures only: nothing here
# passes or fails on speed; a target that finds a fault says so and keeps the input.
#
# Usage: bench/fuzz.sh [--runs N] [--no-doc] [TARGET...]
#   --runs N   executions per target (default 1000000)
#   --no-doc   print only; leave docs/fuzz.md alone (also the case when not every target ran)
#   TARGET     ini, iconlibrary, sounddecoder; all by default
# Run it niced on a shared machine: nice -n 10 bench/fuzz.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
command="bench/fuzz.sh $*"
all_targets=(ini iconlibrary sounddecoder)
runs=1000000
write_doc=1
targets=()
while [[ $# -gt 0 ]]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --no-doc) write_doc=0; shift ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) targets+=("${1#fuzz_}"); shift ;;
    esac
done
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")
[[ ${#targets[@]} -eq ${#all_targets[@]} ]] || write_doc=0

build_dir=build-fuzz
logs=$build_dir/fuzz-bench
mkdir -p "$logs"
cmake --preset fuzz >/dev/null

date=$(date -u '+%Y-%m-%d %H:%M UTC')
machine="$(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rows=()
notes=()
for name in "${targets[@]}"; do
    echo "== fuzz_$name: building"
    if ! cmake --build "$build_dir" -j2 --target "fuzz_$name" >"$logs/$name-build.log" 2>&1; then
        echo "fuzz_$name does not build (see $logs/$name-build.log); skipped"
        notes+=("fuzz_$name did not build at the time of this run; no figures.")
        write_doc=0
        continue
    fi
    findings=$build_dir/fuzz-findings/$name
    mkdir -p "$findings"
    before=$(find "$findings" -type f | wc -l)
    seeds=$(find "tests/fuzz/corpus/$name" -type f | wc -l)
    regressions=$(find "tests/fuzz/regressions/$name" -type f ! -name '.*' 2>/dev/null | wc -l)

    echo "== fuzz_$name: $runs executions from $seeds seeds (log: $logs/$name.log)"
    start=$(date +%s.%N)
    status=0
    tests/fuzz/run.sh "$build_dir" 0 "$name" -- -runs="$runs" >"$logs/$name.log" 2>&1 || status=$?
    seconds=$(echo "$(date +%s.%N) - $start" | bc)
    found=$(($(find "$findings" -type f | wc -l) - before))

    # The last status line of libFuzzer: "#N DONE cov: C ft: F corp: K/SIZE ..." (or the last
    # line before a fault).
    last=$(grep -E '^#[0-9]+' "$logs/$name.log" | tail -1 || true)
    field() { sed -n "s/.* $1: \\([^ ]*\\).*/\\1/p" <<<"$last"; }
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -1)
    [[ -n $executions ]] || executions=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$name.log" | tail -1)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$logs/$name.log" | tail -1)
    fuzz_seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$logs/$name.log" | tail -1)
    if [[ $status -eq 0 ]]; then
        faults=0
    else
        faults="$found (status $status; inputs in $findings/)"
    fi
    row="| fuzz_$name | ${executions:-?} | ${fuzz_seconds:-?} (${seconds%.*} in all) | ${rate:-?} |"
    row+=" $(field cov) | $(field ft) | $(field corp) | $seeds | $regressions | ${rss:-?} | $faults |"
    rows+=("$row")
    echo "$row"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

report="| target | executions | time (s) | exec/s | cov | ft | corpus (inputs/size) | seeds | regressions | peak RSS (MB) | faults |
|---|---|---|---|---|---|---|---|---|---|---|"
for row in "${rows[@]}"; do
    report+=$'\n'"$row"
done
for note in "${notes[@]}"; do
    report+=$'\n\n'"$note"
done
echo
echo "$report"
echo "Load average (1, 5, 15 min): before $load_before; after $load_after"

if [[ $write_doc -eq 1 ]]; then
    {
        printf '`%s` on %s, %s.\n' "${command% }" "$date" "$machine"
        printf 'Load average (1, 5, 15 min): before %s; after %s.\n\n' "$load_before" "$load_after"
        printf '%s\n' "$report"
    } | python3 bench/figuresblock.py docs/fuzz.md "<!-- figures -->" "Latest figures"
    echo "Written to docs/fuzz.md"
fi
