#!/usr/bin/env bash
# The longer fuzz run: every target (or those named) for SECONDS each (default 600), one after the
# other, over its corpus in the repo plus a kept working corpus in /tmp/orrila-fuzz/<target>.
# Prints executions per target; a finding is saved as /tmp/orrila-fuzz/<target>-crash-* and the
# script ends with status 1. Builds build/fuzz (or $ORRILA_BUILD_DIR/fuzz) first.
# Usage: fuzz/run-long.sh [SECONDS] [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decoding index_file txt_records file_name otp_finder jpeg_tile)
build=${ORRILA_BUILD_DIR:-build}/fuzz
# The same compiler the top-level build picks (fuzz/Smoke.cmake), so both share one build folder.
if [ ! -f "$build/CMakeCache.txt" ]; then
    compiler=$(command -v clang++ || command -v clang++-14)
    cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake --build "$build" -j2 >/dev/null || exit 1
work=/tmp/orrila-fuzz
status=0
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    # Long texts for the code finder (past its 64 Ki-unit limit), short ones elsewhere.
    max_len=8192
    [ "$target" = otp_finder ] && max_len=300000
    log="$work/$target.log"
    "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$work/$target-" "$work/$target" "fuzz/corpus/$target" \
        >"$log" 2>&1
    rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} executions in ${seconds}s, exit $rc"
    if [ $rc -ne 0 ]; then
        grep -E "ERROR|SUMMARY|property broken|runtime error" "$log" | head -5
        status=1
    fi
done
exit $status
