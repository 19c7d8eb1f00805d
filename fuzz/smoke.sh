#!/usr/bin/env bash
# Runs one fuzz target for a few seconds over its corpus in the repo. New inputs go to a scratch
# folder, never into the repo; a crash, a sanitizer report or a broken property fails the run.
# Usage: fuzz/smoke.sh BINARY CORPUS [SECONDS]
set -euo pipefail
binary=$1
corpus=$2
seconds=${3:-4}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
log="$scratch/log"
mkdir "$scratch/corpus"
status=0
"$binary" -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$scratch/" "$scratch/corpus" "$corpus" >"$log" 2>&1 || status=$?
if [ $status -ne 0 ]; then
    tail -n 60 "$log"
else
    grep -E "^(stat::number_of_executed_units|Done)" "$log"
fi
exit $status
