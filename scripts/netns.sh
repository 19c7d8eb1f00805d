# A private network namespace with loopback only, a system D-Bus and an Avahi daemon inside it, so
# that multicast DNS never reaches a real interface. Sourced by ./run and ./test; needs root.

ORRILA_NETNS=""
ORRILA_NETNS_DIR=""

netns_up() {
    ORRILA_NETNS="$1"
    ORRILA_NETNS_DIR=$(mktemp -d)
    ip netns delete "$ORRILA_NETNS" 2>/dev/null || true
    ip netns add "$ORRILA_NETNS"
    ip netns exec "$ORRILA_NETNS" ip link set lo up
    ip netns exec "$ORRILA_NETNS" ip link set lo multicast on
    if ! dbus-send --system --dest=org.freedesktop.DBus --type=method_call --print-reply \
        /org/freedesktop/DBus org.freedesktop.DBus.ListNames >/dev/null 2>&1; then
        mkdir -p /run/dbus
        rm -f /run/dbus/pid
        dbus-daemon --system --fork
    fi
    cat >"$ORRILA_NETNS_DIR/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=0
[publish]
publish-workstation=no
publish-hinfo=no
CONF
    # Only one Avahi daemon can run on the machine (pid file, D-Bus name): wait for another
    # namespace's daemon to finish rather than killing it.
    local waited=0
    while pgrep -x avahi-daemon >/dev/null 2>&1; do
        if [ "$waited" -ge 300 ]; then
            echo "another avahi-daemon is still running; giving up" >&2
            return 1
        fi
        [ "$waited" -eq 0 ] && echo "waiting for another avahi-daemon to stop..." >&2
        sleep 1
        waited=$((waited + 1))
    done
    rm -f /run/avahi-daemon/pid
    ip netns exec "$ORRILA_NETNS" avahi-daemon -f "$ORRILA_NETNS_DIR/avahi.conf" \
        --no-drop-root --no-chroot --no-rlimits -D
    local i
    for i in $(seq 1 50); do
        ip netns exec "$ORRILA_NETNS" avahi-browse -at >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "avahi-daemon did not come up in $ORRILA_NETNS" >&2
    return 1
}

netns_down() {
    [ -n "$ORRILA_NETNS" ] || return 0
    ip netns exec "$ORRILA_NETNS" avahi-daemon -k >/dev/null 2>&1 || true
    ip netns pids "$ORRILA_NETNS" 2>/dev/null | xargs -r kill 2>/dev/null || true
    sleep 0.2
    ip netns pids "$ORRILA_NETNS" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    ip netns delete "$ORRILA_NETNS" 2>/dev/null || true
    rm -rf "$ORRILA_NETNS_DIR"
    ORRILA_NETNS=""
}

netns_exec() {
    ip netns exec "$ORRILA_NETNS" "$@"
}
