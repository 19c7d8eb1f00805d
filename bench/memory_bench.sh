#!/usr/bin/env bash
# Start-up and idle memory of the real program against a bare Qt Quick window of the same size:
# RSS and PSS 2 s and 10 s after start, and the CPU time spent idle in between. Each program
# starts RUNS times (default 3); the medians count. See bench/README.md.
#   MAX_RATIO  idle PSS of the program over the bare window's that still passes (default 1.5)
# Runs under xvfb-run unless a display is given (or QT_QPA_PLATFORM=offscreen).
set -euo pipefail
source "$(dirname "$0")/common.sh"

runs=${RUNS:-3}
max_ratio=${MAX_RATIO:-1.5}
program="$BENCH_BUILD/src/app/orrila"
bare="$BENCH_BUILD/bench/bare_window_bench"

if [ -z "${ORRILA_BENCH_INNER:-}" ]; then
    bench_build bare_window_bench orrila
    if [ -z "${DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
        exec env ORRILA_BENCH_INNER=1 QT_QPA_PLATFORM=xcb \
            xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
    fi
fi
bench_workdir

# Both start with the same empty home: no settings, Downloads/Orrila of their own.
export HOME="$BENCH_WORK/home" XDG_CONFIG_HOME="$BENCH_WORK/home/.config" \
    XDG_DATA_HOME="$BENCH_WORK/home/.local/share" XDG_CACHE_HOME="$BENCH_WORK/home/.cache" \
    XDG_RUNTIME_DIR="$BENCH_WORK/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

kib() { awk -v key="$2:" '$1 == key { print $2; exit }' "$1"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# sample PROGRAM: one start; prints "rss2 pss2 rss10 pss10 idle_cpu_ms" (KiB, KiB, KiB, KiB, ms).
sample() {
    "$1" >"$BENCH_WORK/out.log" 2>&1 &
    local pid=$! rss2 pss2 rss10 pss10 cpu2 cpu10
    sleep 2
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "$1 exited early:" >&2
        cat "$BENCH_WORK/out.log" >&2
        return 1
    fi
    rss2=$(kib "/proc/$pid/status" VmRSS)
    pss2=$(kib "/proc/$pid/smaps_rollup" Pss)
    cpu2=$(cpu_ticks "$pid")
    sleep 8
    rss10=$(kib "/proc/$pid/status" VmRSS)
    pss10=$(kib "/proc/$pid/smaps_rollup" Pss)
    cpu10=$(cpu_ticks "$pid")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$rss2 $pss2 $rss10 $pss10 $(((cpu10 - cpu2) * 1000 / $(getconf CLK_TCK)))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure NAME PROGRAM: RUNS starts, medians into NAME_rss2 ... NAME_cpu.
measure() {
    local name=$1 program=$2 lines=""
    for i in $(seq "$runs"); do
        local line
        line=$(sample "$program")
        echo "  $name run $i: RSS, PSS at 2 s, RSS, PSS at 10 s (KiB), idle CPU (ms): $line"
        lines+="$line"$'\n'
    done
    local column=1
    for metric in rss2 pss2 rss10 pss10 cpu; do
        printf -v "${name}_$metric" '%s' \
            "$(printf '%s' "$lines" | awk -v c=$column 'NF { print $c }' | median)"
        column=$((column + 1))
    done
}

if [ ! -x "$program" ]; then
    echo "$program is not built" >&2
    exit 2
fi
bench_load_note
echo "Display: ${QT_QPA_PLATFORM:-default} ${DISPLAY:-}"
measure bare "$bare"
measure app "$program"

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
row() {
    printf '%-22s %9s MiB %9s MiB %9s MiB %9s MiB %11s ms\n' "$1" "$(mib "$2")" "$(mib "$3")" \
        "$(mib "$4")" "$(mib "$5")" "$6"
}
printf '%-22s %13s %13s %13s %13s %14s\n' "" "RSS 2 s" "PSS 2 s" "RSS 10 s" "PSS 10 s" \
    "idle CPU 2-10s"
row "bare Qt Quick window" "$bare_rss2" "$bare_pss2" "$bare_rss10" "$bare_pss10" "$bare_cpu"
row "orrila" "$app_rss2" "$app_pss2" "$app_rss10" "$app_pss10" "$app_cpu"

ratio=$(awk -v a="$app_pss10" -v b="$bare_pss10" 'BEGIN { printf "%.2f", a / b }')
diff_mib=$(mib $((app_pss10 - bare_pss10)))
rss_ratio=$(awk -v a="$app_rss10" -v b="$bare_rss10" 'BEGIN { printf "%.2f", a / b }')
rss_diff=$(mib $((app_rss10 - bare_rss10)))
start_ratio=$(awk -v a="$app_pss2" -v b="$bare_pss2" 'BEGIN { printf "%.2f", a / b }')
verdict() { awk -v r="$1" -v m="$max_ratio" 'BEGIN { print (r <= m ? "PASS" : "FAIL") }'; }
printf 'RESULT %-28s %s  PSS %sx the bare window at 2 s (target <= %sx)\n' \
    "memory.startup_ratio" "$(verdict "$start_ratio")" "$start_ratio" "$max_ratio"
printf 'RESULT %-28s %s  PSS %sx (+%s MiB), RSS %sx (+%s MiB) the bare window at 10 s (target <= %sx)\n' \
    "memory.idle_ratio" "$(verdict "$ratio")" "$ratio" "$diff_mib" "$rss_ratio" "$rss_diff" \
    "$max_ratio"
