#!/usr/bin/env bash
# Builds everything and runs every test: the format check, the test suite, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzzing run.
# Usage: test.sh [--plain]   (--plain: the format check and the test suite only)
set -euo pipefail
cd "$(dirname "$0")/.."
plain=false
case "${1:-}" in
--plain) plain=true ;;
"") ;;
*) echo "usage: test.sh [--plain]" >&2; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
