#!/usr/bin/env bash
# Renders the main window in each state (empty, the connection doctor, pairing, a wrong code, the
# phone gone while pairing, photos with saved ones, a download saved, a batch running and done, the
# preview, SMS, clipboard, Forget, a changed identity), light and dark as the desktop's portal says
# it, at 1x and 2x, 600 and 1440 points wide, into screenshots/<state>-<scheme>-<scale>-<width>.png,
# under a private X server. The phone is a fake one on loopback; nothing is advertised on any
# network, and the portal is on a private session bus.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=true
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$build" orrila_screenshots

mkdir -p screenshots
# The four runs side by side, each on an X server of its own: their searches for a free display
# start far apart.
display=200
for scheme in light dark; do
    for scale in 1 2; do
        # Room for 1440 by 900 points at 2x.
        QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
            xvfb-run -a -n "$display" -s "-screen 0 2960x1900x24" \
            "$build/tests/orrila_screenshots" screenshots "$scheme" "${scale}x" &
        display=$((display + 25))
    done
done
status=0
for job in $(jobs -p); do
    wait "$job" || status=1
done
exit $status
