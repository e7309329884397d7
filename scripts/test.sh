#!/usr/bin/env bash
# Builds everything and runs every test: the format check, the test suite, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzzing run.
# Usage: test.sh [--plain] [--repeat N]
#   --plain     the format check and the test suite only
#   --repeat N  the same, N times over beside stress-ng keeping every processor busy
#               (stress-ng --cpu $(nproc)), as on a machine busy with other work; stops at the
#               first run that fails and shows which tests failed and what they wrote. The failing
#               run's whole log is kept in build/test-repeat.log.
set -euo pipefail
cd "$(dirname "$0")/.."
plain=false
repeat=0
while [[ $# -gt 0 ]]; do
    case "$1" in
    --plain) plain=true; shift ;;
    --repeat)
        [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "test.sh: --repeat takes a count" >&2; exit 2; }
        repeat=$2
        shift 2
        ;;
    *) echo "usage: test.sh [--plain] [--repeat N]" >&2; exit 2 ;;
    esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tests that a run's log says failed, each with what it wrote (the presets have ctest show
# it); where something else failed (the format check, a build, a fuzz target), the log's end.
show_failure() {
    local log=$1
    echo "In: $(grep '^=== ' "$log" | tail -n 1 | cut -c5-)"
    if grep -q '^The following tests FAILED:' "$log"; then
        sed -n '/^The following tests FAILED:/,/^Errors while running/p' "$log"
        awk '/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { shown = $0 !~ / Passed / }
             /^ +Start +[0-9]+: / { shown = 0 }
             shown' "$log"
    else
        tail -n 80 "$log"
    fi
}

if [[ $repeat -gt 0 ]]; then
    scripts/deps.sh --load
    once=(scripts/test.sh)
    ! $plain || once+=(--plain)
    cores=$(nproc)
    stress-ng --cpu "$cores" --quiet >"$work/stress.log" 2>&1 &
    load=$!
    trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null; rm -rf "$work"' EXIT
    passed=0
    for ((round = 1; round <= repeat; round++)); do
        printf '\n=== Run %d of %d beside stress-ng --cpu %d\n' "$round" "$repeat" "$cores"
        started=$SECONDS
        status=0
        "${once[@]}" >"$work/run.log" 2>&1 || status=$?
        kill -0 "$load" 2>/dev/null || { echo "test.sh: stress-ng stopped" >&2; exit 1; }
        if [[ $status -ne 0 ]]; then
            mkdir -p build && cp "$work/run.log" build/test-repeat.log
            printf 'Run %d of %d failed after %d s (its log: build/test-repeat.log)\n' "$round" \
                "$repeat" $((SECONDS - started))
            show_failure "$work/run.log"
            exit 1
        fi
        count=$(sed -n 's/^\([0-9]*\) passed, 0 failed$/\1/p' "$work/run.log" | tail -n 1)
        passed=$((passed + count))
        printf 'Run %d of %d: %d passed in %d s\n' "$round" "$repeat" "$count" $((SECONDS - started))
    done
    printf '\n%d runs of %d in a row beside stress-ng --cpu %d\n' "$repeat" "$repeat" "$cores"
    printf '%s passed, 0 failed\n' "$passed"
    exit 0
fi

# Everything after the install runs with the programs of the packages installed here (and of
# Debian's base set) on the PATH and no others: a program that scripts/deps.sh does not install
# fails on this machine too, as it would on a fresh one, however this machine was set up. The
# folder stays where it is from run to run, since the build folders remember the tools' paths.
# Only its owner can enter it, as in a home folder on Debian 12: a test that runs the program as
# another user must give that user a PATH they can reach, wherever the clone is.
scripts/deps.sh --test --path-dir "$PWD/build-path/test"
chmod 0700 build-path
chmod 0755 build-path/test
export PATH=$PWD/build-path/test

jobs=$(nproc)
step() { printf '\n=== %s\n' "$*"; }

step "Format (clang-format)"
mapfile -t sources < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null ||
    find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
clang-format --dry-run --Werror "${sources[@]}"
echo "${#sources[@]} files formatted"

step "Build and test"
cmake --preset default -DMETRONOME_TESTS=ON >/dev/null
cmake --build --preset default -j "$jobs"
log=$work/log
ctest --preset default -j "$jobs" | tee -a "$log"

passed=0
fuzz_targets=(ini iconlibrary sounddecoder)
if ! $plain; then
    step "Build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    cmake --preset asan -DMETRONOME_TESTS=ON >/dev/null
    cmake --build --preset asan -j "$jobs"
    ctest --preset asan -j "$jobs" | tee -a "$log"

    step "Fuzz the INI reader, the icon library and the sound decoder"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$jobs" --target fuzzers
    tests/fuzz/run.sh build-fuzz 20 "${fuzz_targets[@]}" # each: its regression inputs, then 20 s
    passed=${#fuzz_targets[@]} # one per fuzz target
fi

# One closing line for the whole run (ctest stops the script on a failure, so none failed).
for count in $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log"); do
    passed=$((passed + count))
done
printf '\n%s passed, 0 failed\n' "$passed"
