#!/usr/bin/env bash
# Lists 100,000 items in 200 pages through the real model, in RUNS fresh processes (default 5),
# against decoding the same pages alone, and prints the best of each. Every run is a new process,
# so each listing goes into memory that was never touched before, as a user's first listing does.
# Runs the phone on 127.0.0.1 (no mDNS). See bench/README.md.
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${RUNS:-5}
bench_build grid_scroll_bench
bench_load_note
best_list=""
best_decode=""
for run in $(seq "$runs"); do
    line=$(QT_QPA_PLATFORM=offscreen GRID_BENCH_LIST_ONLY=1 "$BENCH_BUILD/bench/grid_scroll_bench" \
        "$@" 2>/dev/null | grep '^listing ')
    echo "  run $run: $line"
    list=$(sed -E 's/^listing [0-9]+ items: ([0-9]+) ms.*/\1/' <<<"$line")
    decode=$(sed -E 's/.*decoding alone ([0-9]+) ms.*/\1/' <<<"$line")
    if [ -z "$best_list" ] || [ "$list" -lt "$best_list" ]; then best_list=$list; fi
    if [ -z "$best_decode" ] || [ "$decode" -lt "$best_decode" ]; then best_decode=$decode; fi
done
ratio=$(awk -v a="$best_list" -v b="$best_decode" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5 ? "PASS" : "FAIL") }')
echo "RESULT listing.time_ratio $verdict ${best_list} ms vs decoding alone ${best_decode} ms = ${ratio}x (target <= 1.5x)"
printf 'TABLE\tlisting 100000 in 200 pages (best of %s processes)\t%s ms\tdecode %s ms\t%sx\t<= 1.5x\t%s\n' \
    "$runs" "$best_list" "$best_decode" "$ratio" "$verdict"
