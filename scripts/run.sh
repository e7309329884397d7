#!/usr/bin/env bash
# Builds the metronome and starts it from its program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default -DMETRONOME_TESTS=OFF >/dev/null
cmake --build --preset default --target metronome metronome_sounds metronome_iconlib
cd build/program
exec ./metronome
