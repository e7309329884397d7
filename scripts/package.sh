#!/usr/bin/env bash
# Builds the Debian package: build-package/metronome_<version>_<arch>.deb, installed to /usr.
# Install it with: sudo apt install ./build-package/metronome_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh dpkg-dev file # dpkg-shlibdeps finds the packages of the libraries linked
cmake --preset package >/dev/null
cmake --build --preset package
(cd build-package && cpack -G DEB)
ls build-package/metronome_*.deb
