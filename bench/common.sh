# Shared by the benchmark scripts (sourced): the build, a scratch folder and a simulated phone
# on 127.0.0.1 that advertises nothing (no mDNS, so no namespace is needed).

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH_BUILD=${ORRILA_BUILD_DIR:-$BENCH_ROOT/build}
BENCH_CACHE=${ORRILA_BENCH_CACHE:-/tmp/orrila-bench-cache}
BENCH_WORK=""
SIM_PID=""
SIM_PORT=""
SIM_FINGERPRINT=""
SIM_ID=""
SIM_JSON_PID=""
SIM_CODE=424242
SAMPLE_NAME=sample

bench_build() {
    if [ ! -f "$BENCH_BUILD/build.ninja" ]; then
        cmake -S "$BENCH_ROOT" -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DORRILA_WERROR=ON >/dev/null
    fi
    ninja -C "$BENCH_BUILD" -j2 "$@" >/dev/null
}

bench_cleanup() {
    sim_stop
    if [ -n "$BENCH_WORK" ]; then
        rm -rf "$BENCH_WORK"
        BENCH_WORK=""
    fi
}

# A scratch folder in /tmp, removed on exit.
bench_workdir() {
    BENCH_WORK=$(mktemp -d /tmp/orrila-bench.XXXXXX)
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
}

# sim_start MEDIA_DIR [more simulator options]: starts the phone and reads its ready line.
sim_start() {
    local media=$1
    shift
    local out="$BENCH_WORK/sim.json"
    "$BENCH_BUILD/tools/phone-sim/orrila-phone-sim" --media "$media" --listen 127.0.0.1 \
        --port 0 --no-advertise --print-json --code "$SIM_CODE" --state "$BENCH_WORK/sim-state" \
        "$@" >"$out" 2>"$BENCH_WORK/sim.log" &
    SIM_PID=$!
    local ready=""
    for _ in $(seq 300); do
        ready=$(grep -m1 '"ready"' "$out" 2>/dev/null || true)
        [ -n "$ready" ] && break
        kill -0 "$SIM_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$ready" ]; then
        echo "the simulated phone did not start:" >&2
        cat "$BENCH_WORK/sim.log" >&2
        return 1
    fi
    SIM_PORT=$(jq -r .port <<<"$ready")
    SIM_FINGERPRINT=$(jq -r .advertisedFingerprint <<<"$ready")
    SIM_ID=$(jq -r .id <<<"$ready")
    SIM_JSON_PID=$(jq -r .pid <<<"$ready")
}

sim_stop() {
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
        SIM_PID=""
    fi
}

# bench_photos COUNT: prints the folder of COUNT noisy 1600x1200 JPEGs (one recoloured per copy),
# made once and kept in the cache.
bench_photos() {
    local count=$1
    local media="$BENCH_CACHE/photos-$count"
    if [ "$(find "$media" -name 'photo-*.jpg' 2>/dev/null | wc -l)" -ne "$count" ]; then
        rm -rf "$media"
        mkdir -p "$media"
        echo "Making $count photos in $media ..." >&2
        local base="$media/base.jpg.tmp"
        convert -size 1600x1200 gradient:"rgb(200,40,90)"-"rgb(20,90,200)" -attenuate 0.4 \
            +noise Gaussian -quality 85 "jpeg:$base"
        seq 1 "$count" | xargs -P 2 -I{} sh -c \
            'convert "jpeg:$1" -modulate 100,100,$(( ($2 * 37) % 200 )) -quality 85 \
                "$3/photo-$(printf %03d "$2").jpg"' sh "$base" {} "$media"
        rm -f "$base"
    fi
    echo "$media"
}

bench_load_note() {
    echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
