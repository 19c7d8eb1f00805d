#!/usr/bin/env bash
# Renders the main window in each main state (empty, the connection doctor, pairing, photos, SMS,
# clipboard), in the light and a dark palette, into screenshots/ under a private X server. The phone
# is a fake one on loopback; nothing is advertised on any network.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=true
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$build" orrila_screenshots

mkdir -p screenshots
for variant in "" "--dark"; do
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
        "$build/tests/orrila_screenshots" screenshots $variant
done
