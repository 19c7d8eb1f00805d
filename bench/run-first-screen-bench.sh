#!/usr/bin/env bash
# The time from Connect to the first 25 thumbnails on screen, in the real model and window,
# against curl doing the same pairing, first page and 25 thumbnails 4 at a time. See
# bench/README.md.
#   RUNS   runs of each side, best counts (default 5)
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${RUNS:-5}

bench_build orrila-phone-sim first_screen_bench
bench_workdir

media=$(bench_photos 200)
sim_start "$media" --warm-thumbnails
bench_load_note
XDG_CONFIG_HOME="$BENCH_WORK/config" XDG_DATA_HOME="$BENCH_WORK/data" \
    XDG_CACHE_HOME="$BENCH_WORK/cache" ${BENCH_WRAPPER:-} "$BENCH_BUILD/bench/first_screen_bench" \
    --port "$SIM_PORT" --fingerprint "$SIM_FINGERPRINT" --id "$SIM_ID" --code "$SIM_CODE" \
    --work "$BENCH_WORK" --runs "$runs" "$@"
