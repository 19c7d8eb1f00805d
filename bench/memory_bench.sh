#!/usr/bin/env bash
# Start-up and idle memory of the real program against a bare Qt Quick window of the same size:
# RSS and PSS 2 s and 10 s after start, and the CPU time spent idle in between. Each program
# starts RUNS times (default 3); the medians count. See bench/README.md.
#   MAX_RATIO  RSS of the program over the bare window's that still passes (default 1.5)
#   QT_QUICK_BACKEND=software  measures Qt Quick's software renderer instead of OpenGL (which is
#              Mesa's llvmpipe on machines without a GPU)
# Runs under xvfb-run unless a display is given (or QT_QPA_PLATFORM=offscreen). The third row,
# the bare window with a turning BusyIndicator, shows what an always-running indicator costs.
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

# sample PROGRAM [ARGS]: one start; prints "rss2 pss2 rss10 pss10 idle_cpu_ms" (KiB, KiB, KiB, KiB, ms).
sample() {
    "$@" >"$BENCH_WORK/out.log" 2>&1 &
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
    # PSS per mapped file, for the breakdown at the end.
    awk '/^[0-9a-f]+-[0-9a-f]+ / { name = ($6 == "" ? "[anon]" : $6) } /^Pss:/ { pss[name] += $2 }
        END { for (n in pss) print pss[n], n }' "/proc/$pid/smaps" >"$BENCH_WORK/$SAMPLE_NAME.smaps"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$rss2 $pss2 $rss10 $pss10 $(((cpu10 - cpu2) * 1000 / $(getconf CLK_TCK)))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure NAME PROGRAM [ARGS]: RUNS starts, medians into NAME_rss2 ... NAME_cpu.
measure() {
    local name=$1 lines=""
    shift
    SAMPLE_NAME=$name
    for i in $(seq "$runs"); do
        local line
        line=$(sample "$@")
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
echo "Display: ${QT_QPA_PLATFORM:-default} ${DISPLAY:-}, scene graph: ${QT_QUICK_BACKEND:-default}"
measure bare "$bare"
measure busy "$bare" --busy
measure app "$program"

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
row() {
    printf '%-22s %9s MiB %9s MiB %9s MiB %9s MiB %11s ms\n' "$1" "$(mib "$2")" "$(mib "$3")" \
        "$(mib "$4")" "$(mib "$5")" "$6"
}
printf '%-22s %13s %13s %13s %13s %14s\n' "" "RSS 2 s" "PSS 2 s" "RSS 10 s" "PSS 10 s" \
    "idle CPU 2-10s"
row "bare Qt Quick window" "$bare_rss2" "$bare_pss2" "$bare_rss10" "$bare_pss10" "$bare_cpu"
row "bare + BusyIndicator" "$busy_rss2" "$busy_pss2" "$busy_rss10" "$busy_pss10" "$busy_cpu"
row "orrila" "$app_rss2" "$app_pss2" "$app_rss10" "$app_pss10" "$app_cpu"

echo "Largest PSS differences at 10 s, orrila minus bare window (KiB, last run):"
awk 'FNR == NR { bare[$2] = $1; next } { d = $1 - bare[$2]; if (d > 300 || d < -300) print d, $2 }' \
    "$BENCH_WORK/bare.smaps" "$BENCH_WORK/app.smaps" | sort -rn | head -12 | sed 's/^/  /'

# RSS decides: PSS also moves with whatever else on the machine maps the same libraries.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v m="$max_ratio" 'BEGIN { print (r <= m ? "PASS" : "FAIL") }'; }
start_ratio=$(ratio "$app_rss2" "$bare_rss2")
idle_ratio=$(ratio "$app_rss10" "$bare_rss10")
printf 'RESULT %-28s %s  RSS %sx (+%s MiB), PSS %sx (+%s MiB) the bare window at 2 s (target <= %sx)\n' \
    "memory.startup_ratio" "$(verdict "$start_ratio")" "$start_ratio" \
    "$(mib $((app_rss2 - bare_rss2)))" "$(ratio "$app_pss2" "$bare_pss2")" \
    "$(mib $((app_pss2 - bare_pss2)))" "$max_ratio"
printf 'RESULT %-28s %s  RSS %sx (+%s MiB), PSS %sx (+%s MiB) the bare window at 10 s (target <= %sx)\n' \
    "memory.idle_ratio" "$(verdict "$idle_ratio")" "$idle_ratio" \
    "$(mib $((app_rss10 - bare_rss10)))" "$(ratio "$app_pss10" "$bare_pss10")" \
    "$(mib $((app_pss10 - bare_pss10)))" "$max_ratio"
printf 'RESULT %-28s %s  %s ms of CPU from 2 s to 10 s (bare window: %s ms; target < 800 ms, 10%% of a core)\n' \
    "memory.idle_cpu" "$([ "$app_cpu" -lt 800 ] && echo PASS || echo FAIL)" "$app_cpu" "$bare_cpu"
