# A private network namespace with loopback only, and inside it a system D-Bus and an Avahi daemon
# of its own, so that multicast DNS never reaches a real interface and runs never meet: each run has
# its own bus socket, and /run/avahi-daemon (the daemon's pid file and the socket nss-mdns asks) is
# a tmpfs of its own mount namespace. Sourced by ./run, ./test, bench/run and scripts/two-hosts.sh
# (which makes two of them, joined); needs root.
#
# One holder process keeps the namespaces alive; netns_exec enters them.

ORRILA_NETNS=""
ORRILA_NETNS_DIR=""
ORRILA_NETNS_HOLDER=""

netns_up() {
    netns_create "$1"
    netns_avahi_config lo no
    netns_avahi_start
}

# The namespace, its holder, its /run/avahi-daemon and its system bus, without a daemon yet.
netns_create() {
    ORRILA_NETNS="$1"
    ORRILA_NETNS_DIR=$(mktemp -d)
    chmod 755 "$ORRILA_NETNS_DIR"
    ip netns delete "$ORRILA_NETNS" 2>/dev/null || true
    ip netns add "$ORRILA_NETNS"
    ip netns exec "$ORRILA_NETNS" ip link set lo up
    ip netns exec "$ORRILA_NETNS" ip link set lo multicast on

    # The holder: a mount namespace of its own (inside the network namespace's, which sees its /sys).
    ip netns exec "$ORRILA_NETNS" unshare -m --propagation private sleep infinity &
    ORRILA_NETNS_HOLDER=$!
    local i
    for i in $(seq 1 50); do
        [ "$(readlink "/proc/$ORRILA_NETNS_HOLDER/ns/mnt" 2>/dev/null)" != "$(readlink /proc/self/ns/mnt)" ] &&
            [ "$(readlink "/proc/$ORRILA_NETNS_HOLDER/ns/net" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] && break
        sleep 0.05
    done
    # ip execs unshare, which execs sleep: the pid is the holder itself.
    nsenter -t "$ORRILA_NETNS_HOLDER" -m mkdir -p /run/avahi-daemon
    nsenter -t "$ORRILA_NETNS_HOLDER" -m mount -t tmpfs -o mode=0755 tmpfs /run/avahi-daemon

    cat >"$ORRILA_NETNS_DIR/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$ORRILA_NETNS_DIR/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow send_type="method_call"/>
  </policy>
</busconfig>
CONF
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$ORRILA_NETNS_DIR/system_bus_socket"
    netns_exec dbus-daemon --config-file="$ORRILA_NETNS_DIR/system-bus.conf" --fork \
        --print-pid >"$ORRILA_NETNS_DIR/dbus.pid"
}

# The daemon's configuration: the interfaces it may use, whether it speaks IPv6 and, optionally,
# its host name (two daemons of one machine would otherwise both take the machine's).
netns_avahi_config() {
    cat >"$ORRILA_NETNS_DIR/avahi.conf" <<CONF
[server]
${3:+host-name=$3}
use-ipv4=yes
use-ipv6=$2
allow-interfaces=$1
enable-dbus=yes
ratelimit-interval-usec=0
[publish]
publish-workstation=no
publish-hinfo=no
CONF
    # Tests that stop and start the daemon use the same configuration.
    export ORRILA_AVAHI_CONF="$ORRILA_NETNS_DIR/avahi.conf"
}

# Starts the namespace's Avahi daemon and waits until it answers.
netns_avahi_start() {
    netns_exec avahi-daemon -f "$ORRILA_NETNS_DIR/avahi.conf" --no-drop-root --no-chroot --no-rlimits -D
    local i
    for i in $(seq 1 50); do
        netns_exec avahi-browse -at >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "avahi-daemon did not come up in $ORRILA_NETNS" >&2
    return 1
}

netns_down() {
    [ -n "$ORRILA_NETNS" ] || return 0
    netns_exec avahi-daemon -k >/dev/null 2>&1 || true
    [ -s "$ORRILA_NETNS_DIR/dbus.pid" ] && kill "$(head -n 1 "$ORRILA_NETNS_DIR/dbus.pid")" 2>/dev/null
    ip netns pids "$ORRILA_NETNS" 2>/dev/null | xargs -r kill 2>/dev/null || true
    sleep 0.2
    ip netns pids "$ORRILA_NETNS" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    ip netns delete "$ORRILA_NETNS" 2>/dev/null || true
    rm -rf "$ORRILA_NETNS_DIR"
    ORRILA_NETNS=""
    ORRILA_NETNS_HOLDER=""
}

# Runs a command in the namespace: its network, its /run/avahi-daemon, its system bus. Entering a
# mount namespace moves to its root, so the command is given this working directory back.
netns_exec() {
    nsenter -t "$ORRILA_NETNS_HOLDER" -m -n --wd="$PWD" \
        env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$ORRILA_NETNS_DIR/system_bus_socket" "$@"
}
