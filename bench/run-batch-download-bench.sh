#!/usr/bin/env bash
# Batches of originals: many small ones as one batch against curl's parallel mode, and one large
# one with and without progress shown. See bench/README.md.
#   COUNT      number of small originals (default 1000)
#   SMALL_KIB  size of each (default 256)
#   SIZE_MIB   size of the large original (default 1024)
#   RUNS       runs of each side, best counts (default 3)
set -euo pipefail
source "$(dirname "$0")/common.sh"

count=${COUNT:-1000}
small_kib=${SMALL_KIB:-256}
size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-3}

bench_build orrila-phone-sim batch_download_bench
bench_workdir

# The small originals: incompressible bytes, made once and kept between runs.
many="$BENCH_CACHE/small-$count-$small_kib"
if [ "$(find "$many" -name 'clip-*.mkv' 2>/dev/null | wc -l)" -ne "$count" ]; then
    rm -rf "$many"
    mkdir -p "$many"
    echo "Making $count originals of $small_kib KiB in $many ..."
    for i in $(seq -w 1 "$count"); do
        head -c $((small_kib * 1024)) /dev/urandom >"$many/clip-$i.mkv"
    done
fi
cat "$many"/* >/dev/null

bench_load_note
status=0
sim_start "$many" --page-size 500
XDG_CONFIG_HOME="$BENCH_WORK/config" "$BENCH_BUILD/bench/batch_download_bench" \
    --port "$SIM_PORT" --fingerprint "$SIM_FINGERPRINT" --id "$SIM_ID" --code "$SIM_CODE" \
    --work "$BENCH_WORK" --runs "$runs" || status=1
sim_stop

# The large original, shared with run-download-bench.sh.
big="$BENCH_CACHE/original-$size_mib"
file="$big/big-$size_mib.mkv"
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((size_mib * 1024 * 1024)) ]; then
    mkdir -p "$big"
    echo "Making a $size_mib MiB original in $big ..."
    head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$file.part"
    mv "$file.part" "$file"
fi
cat "$file" >/dev/null
sim_start "$big"
XDG_CONFIG_HOME="$BENCH_WORK/config" "$BENCH_BUILD/bench/batch_download_bench" \
    --port "$SIM_PORT" --fingerprint "$SIM_FINGERPRINT" --id "$SIM_ID" --code "$SIM_CODE" \
    --work "$BENCH_WORK" --runs "$runs" --progress || status=1
exit $status
