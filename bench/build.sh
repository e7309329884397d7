# Sourced by the benchmarks (run.sh, soak.sh) with $root set: builds the probe in build-bench and
# picks the program to measure, $METRONOME_PROGRAM_DIR, else build/program, else one built in
# build-bench. Sets $program, $probe_binary, $onsets_binary (the clicks of a recording, as the
# tests find them) and $bare_binary (an empty Qt window, the floor of the cold-start rows).
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMETRONOME_WERROR=ON -DMETRONOME_TESTS=OFF -DMETRONOME_BENCH=ON >/dev/null
cmake --build "$root/build-bench" --target probe barewindow onsets
probe_binary=$root/build-bench/bench/probe
onsets_binary=$root/build-bench/bench/onsets
bare_binary=$root/build-bench/bench/barewindow
program=${METRONOME_PROGRAM_DIR:-$root/build/program}
if [[ ! -x $program/metronome || ! -f $program/PDK.dll || ! -f $program/B1.wav ]]; then
    cmake --build "$root/build-bench" --target metronome
    program=$root/build-bench/program
fi
