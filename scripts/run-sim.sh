#!/bin/sh
# Starts the simulated phone built in build/ (this script builds nothing). Options go to the
# simulator unchanged; see `scripts/run-sim.sh --help`. Without --media it serves the bundled
# assets/sample-media. ORRILA_BUILD_DIR picks another build folder.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
sim=${ORRILA_BUILD_DIR:-$root/build}/tools/phone-sim/orrila-phone-sim
if [ ! -x "$sim" ]; then
    echo "run-sim.sh: $sim not built (ninja -C build orrila-phone-sim)" >&2
    exit 1
fi

media_given=no
for arg in "$@"; do
    case $arg in --media | --media=*) media_given=yes ;; esac
done
if [ $media_given = no ]; then
    set -- --media "$root/assets/sample-media" "$@"
fi
exec "$sim" "$@"
