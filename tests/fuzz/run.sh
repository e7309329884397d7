#!/usr/bin/env bash
# Runs fuzz targets for a bounded time each: first every input kept in regressions/NAME (each run
# once, so that a fault found once stays fixed), then fuzzing from the seeds in corpus/NAME.
#
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...] [-- LIBFUZZER_OPTION...]
#   TARGET   ini, iconlibrary, sounddecoder (or fuzz_ini...); all of them by default
#   SECONDS  fuzzing time per target; 0 for no bound (then give e.g. -- -runs=1000000)
# Exits 0 when nothing was found, non-zero on a crash, a sanitizer report, a timeout or too much
# memory in any target; the input that did it is kept in BUILD_DIR/fuzz-findings/NAME/.
set -euo pipefail

all_targets=(ini iconlibrary sounddecoder)

if [[ $# -lt 2 ]]; then
    echo "usage: $0 BUILD_DIR SECONDS [TARGET...] [-- LIBFUZZER_OPTION...]" >&2
    exit 2
fi
build_dir=$1
seconds=$2
shift 2
targets=()
while [[ $# -gt 0 && $1 != -- ]]; do
    targets+=("${1#fuzz_}")
    shift
done
[[ $# -gt 0 ]] && shift
extra=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")
here=$(cd "$(dirname "$0")" && pwd)

# Leaks of system libraries are not ours (lsan.supp says which).
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"

# Options per target: the largest input worth trying. The icon library and the sound files we
# ship are a few KiB; larger inputs only cost time.
max_len() {
    case $1 in
    ini) echo 16384 ;;
    iconlibrary) echo 16384 ;;
    sounddecoder) echo 16384 ;;
    esac
}

failed=()
for name in "${targets[@]}"; do
    if [[ ! " ${all_targets[*]} " == *" $name "* ]]; then
        echo "unknown target: $name (known: ${all_targets[*]})" >&2
        exit 2
    fi
    fuzzer=$build_dir/tests/fuzz/fuzz_$name
    if [[ ! -x $fuzzer ]]; then
        echo "$fuzzer is missing: cmake --preset fuzz && cmake --build build-fuzz --target fuzzers" >&2
        exit 2
    fi
    findings=$build_dir/fuzz-findings/$name
    mkdir -p "$findings"
    options=(-timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$name")"
        -artifact_prefix="$findings/")
    [[ -f $here/$name.dict ]] && options+=(-dict="$here/$name.dict")
    # libmpg123 reports each damaged frame on stderr; sanitizer reports still show.
    [[ $name == sounddecoder ]] && options+=(-close_fd_mask=2)

    echo "== fuzz_$name"
    mapfile -t regressions < <(find "$here/regressions/$name" -type f ! -name '.*' 2>/dev/null | sort)
    if [[ ${#regressions[@]} -gt 0 ]]; then
        echo "-- ${#regressions[@]} regression inputs"
        if ! "$fuzzer" "${options[@]}" "${regressions[@]}"; then
            failed+=("$name (regressions)")
            continue
        fi
    fi

    # New inputs go to a scratch corpus so that the checked-in seeds stay small.
    scratch=$(mktemp -d)
    status=0
    "$fuzzer" "$scratch" "$here/corpus/$name" "${options[@]}" -max_total_time="$seconds" \
        -print_final_stats=1 "${extra[@]}" || status=$?
    rm -rf "$scratch"
    if [[ $status -ne 0 ]]; then
        failed+=("$name")
        echo "fuzz_$name failed (status $status); the input is in $findings/:" \
            "add it to tests/fuzz/regressions/$name/ with the fix" >&2
    fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
    echo "Fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi
echo "Fuzzing: ${targets[*]}: nothing found"
