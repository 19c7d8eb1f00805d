#!/usr/bin/env bash
# Downloads one large original over loopback HTTPS with curl and with the program's own path and
# compares them: speed, extra peak memory, landing by rename. See bench/README.md.
#   SIZE_MIB   size of the original (default 1024)
#   RUNS       runs of each side, best counts (default 3)
#   BENCH_WRAPPER  a command to run download_bench under (e.g. "perf record -g -o /tmp/perf.data")
# Extra arguments go to download_bench (e.g. --client-only).
set -euo pipefail
source "$(dirname "$0")/common.sh"

size_mib=${SIZE_MIB:-1024}
runs=${RUNS:-3}

bench_build orrila-phone-sim download_bench
bench_workdir

# The original: incompressible bytes, made once and kept between runs of this script.
media="$BENCH_CACHE/original-$size_mib"
file="$media/big-$size_mib.mkv"
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((size_mib * 1024 * 1024)) ]; then
    mkdir -p "$media"
    echo "Making a $size_mib MiB original in $media ..."
    head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$file.part"
    mv "$file.part" "$file"
fi
cat "$file" >/dev/null # served from the page cache, as both sides will read it

sim_start "$media"
bench_load_note
# The scratch Downloads folder lives in the work folder, on the same file system as /tmp.
XDG_CONFIG_HOME="$BENCH_WORK/config" ${BENCH_WRAPPER:-} "$BENCH_BUILD/bench/download_bench" \
    --port "$SIM_PORT" --fingerprint "$SIM_FINGERPRINT" --id "$SIM_ID" --code "$SIM_CODE" \
    --work "$BENCH_WORK" --source "$file" --runs "$runs" --server-pid "$SIM_JSON_PID" "$@"
