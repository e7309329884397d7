#!/usr/bin/env bash
# Runs tests of an existing build again and again beside `stress-ng --cpu $(nproc)` (a hog on every
# core, as a busy machine or a CI runner has), each test alone, and stops at the first failure with
# its output. By default the tests whose beat depends on the sound server's timing: every click
# heard is shown on PipeWire at a long cycle (20 runs), on the null sink and through the tunnel
# (10 runs each).
# Usage: bench/underload.sh [--build DIR] [NAME=RUNS...]   (DIR: build, by default)
# Example: bench/underload.sh tst_beatshown_pipewire=5
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [[ ${1:-} == --build ]]; then
    build=$2
    shift 2
fi
plan=("$@")
[[ ${#plan[@]} -gt 0 ]] || plan=(tst_beatshown_pipewire=20 tst_beatshown=10 tst_beatshown_tunnel=10)
[[ -f $build/CTestTestfile.cmake ]] || { echo "underload.sh: no test build in $build" >&2; exit 2; }
# Installs stress-ng where it is missing, as the test command installs what it needs.
command -v stress-ng >/dev/null || scripts/deps.sh --load

stress-ng --cpu "$(nproc)" --quiet &
hogs=$!
trap 'kill "$hogs" 2>/dev/null || true; wait "$hogs" 2>/dev/null || true' EXIT
log=$(mktemp)
for entry in "${plan[@]}"; do
    name=${entry%=*}
    runs=${entry#*=}
    [[ $runs != "$entry" ]] || runs=10
    for run in $(seq "$runs"); do
        if ! ctest --test-dir "$build" -R "^${name}\$" --output-on-failure >"$log" 2>&1; then
            cat "$log"
            echo "underload.sh: $name failed in run $run of $runs beside stress-ng --cpu $(nproc)"
            exit 1
        fi
        grep -q "tests passed, 0 tests failed out of 1" "$log" ||
            { cat "$log"; echo "underload.sh: no test named $name in $build" >&2; exit 2; }
        echo "$name: run $run of $runs passed"
    done
done
rm -f "$log"
echo "underload.sh: every run passed beside stress-ng --cpu $(nproc)"
