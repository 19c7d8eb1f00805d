#!/usr/bin/env bash
# Fetches the thumbnails of 200 photos with curl's parallel mode and with concurrent
# PhoneClient::thumbnail calls, and compares the times. See bench/README.md.
#   COUNT  number of photos (default 200)
#   RUNS   runs of each side, best counts (default 5)
#   BENCH_WRAPPER  a command to run thumbnail_bench under (e.g. "perf record -g -o /tmp/perf.data")
set -euo pipefail
source "$(dirname "$0")/common.sh"

count=${COUNT:-200}
runs=${RUNS:-5}

bench_build orrila-phone-sim thumbnail_bench
bench_workdir

# The photos: one noisy 1600x1200 JPEG, recoloured per copy; made once and kept.
media="$BENCH_CACHE/photos-$count"
if [ "$(find "$media" -name 'photo-*.jpg' 2>/dev/null | wc -l)" -ne "$count" ]; then
    rm -rf "$media"
    mkdir -p "$media"
    echo "Making $count photos in $media ..."
    base="$BENCH_WORK/base.jpg"
    convert -size 1600x1200 gradient:"rgb(200,40,90)"-"rgb(20,90,200)" -attenuate 0.4 \
        +noise Gaussian -quality 85 "$base"
    seq 1 "$count" | xargs -P 2 -I{} sh -c \
        'convert "$1" -modulate 100,100,$(( ($2 * 37) % 200 )) -quality 85 \
            "$3/photo-$(printf %03d "$2").jpg"' sh "$base" {} "$media"
fi

sim_start "$media" --page-size 100 --warm-thumbnails
bench_load_note
XDG_CONFIG_HOME="$BENCH_WORK/config" ${BENCH_WRAPPER:-} "$BENCH_BUILD/bench/thumbnail_bench" \
    --port "$SIM_PORT" --fingerprint "$SIM_FINGERPRINT" --id "$SIM_ID" --code "$SIM_CODE" \
    --work "$BENCH_WORK" --runs "$runs" "$@"
