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

media=$(bench_photos "$count")

sim_start "$media" --page-size 100 --warm-thumbnails
bench_load_note
XDG_CONFIG_HOME="$BENCH_WORK/config" ${BENCH_WRAPPER:-} "$BENCH_BUILD/bench/thumbnail_bench" \
    --port "$SIM_PORT" --fingerprint "$SIM_FINGERPRINT" --id "$SIM_ID" --code "$SIM_CODE" \
    --work "$BENCH_WORK" --runs "$runs" "$@"
