#!/usr/bin/env bash
# Runs the INI fuzz target for a bounded time, starting from the seeds in corpus/ini.
# Usage: tests/fuzz/run.sh BUILD_DIR SECONDS
# Exits 0 when nothing was found, non-zero on a crash, a sanitizer report, a timeout or too much
# memory; the input that did it is kept in BUILD_DIR/fuzz-findings/.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build_dir=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$build_dir/tests/fuzz/fuzz_ini
if [[ ! -x $fuzzer ]]; then
    echo "$fuzzer is missing: cmake --preset fuzz && cmake --build build-fuzz --target fuzz_ini" >&2
    exit 2
fi

# New inputs go to a scratch corpus so that the checked-in seeds stay small.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings=$build_dir/fuzz-findings
mkdir -p "$findings"

"$fuzzer" "$scratch" "$here/corpus/ini" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -artifact_prefix="$findings/" -print_final_stats=1
