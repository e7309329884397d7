#!/usr/bin/env bash
# Builds the metronome and starts it from its program folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
cd build/program
exec ./metronome
