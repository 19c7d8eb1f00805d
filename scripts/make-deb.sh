#!/usr/bin/env bash
# Builds the program in release mode and makes its Debian package (cpack -G DEB) in the build
# folder; prints the package's path.
#
#   scripts/make-deb.sh [build-folder]      (default: build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORRILA_TESTS=OFF -DORRILA_BENCH=OFF \
    -DORRILA_FUZZ=OFF >/dev/null
cmake --build "$build" --target orrila orrila_packaging_files >&2
(cd "$build" && cpack -G DEB >&2)
ls "$build"/orrila_*.deb
