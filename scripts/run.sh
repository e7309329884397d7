#!/usr/bin/env bash
# Builds the metronome and starts it from its program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build sees only the programs of the packages installed here (see deps.sh --path-dir), so a
# build step that needs more fails here as it would on a fresh machine.
scripts/deps.sh --path-dir "$PWD/build-path/run"
PATH=$PWD/build-path/run cmake --preset default -DMETRONOME_TESTS=OFF >/dev/null
PATH=$PWD/build-path/run cmake --build --preset default --target metronome metronome_sounds \
    metronome_iconlib
cd build/program
exec ./metronome
