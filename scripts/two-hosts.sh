#!/usr/bin/env bash
# A test network of two hosts: a phone and a desktop, each a network namespace of scripts/netns.sh
# with its own system bus and Avahi daemon, joined by a veth pair with IPv4, IPv6 and multicast.
# Runs COMMAND on the desktop; the command reaches the phone's host and the switch between them
# through one helper, $ORRILA_TWO_HOSTS:
#   $ORRILA_TWO_HOSTS phone COMMAND...     runs COMMAND on the phone (its bus, its Avahi)
#   $ORRILA_TWO_HOSTS multicast drop|pass  the switch drops multicast between the hosts, or not
#                                          (pass: it lets everything through)
#   $ORRILA_TWO_HOSTS ipv4 drop            the switch drops all IPv4 between the hosts
#   $ORRILA_TWO_HOSTS dropped ip|ip6       how many multicast packets of a family from the desktop
#                                          it dropped so far
#   $ORRILA_TWO_HOSTS desktop-ipv6 off|on  the desktop's link loses its IPv6 addresses, or not
# Both namespaces are made here, inside whichever namespace runs this (./test's), and nothing
# is sent outside them. Needs root.
#
# Usage: scripts/two-hosts.sh COMMAND...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/netns.sh"

# The phone's host first; the switch is its port (nftables there).
netns_create "orrila-phone-$$"
phone_holder=$ORRILA_NETNS_HOLDER phone_dir=$ORRILA_NETNS_DIR phone_netns=$ORRILA_NETNS
netns_avahi_config phone-link yes orrila-phone
netns_create "orrila-desktop-$$"
desktop_holder=$ORRILA_NETNS_HOLDER desktop_dir=$ORRILA_NETNS_DIR desktop_netns=$ORRILA_NETNS
netns_avahi_config desktop-link yes orrila-desktop

on() { # phone|desktop: the globals of netns.sh for that host
    eval "ORRILA_NETNS_HOLDER=\$${1}_holder ORRILA_NETNS_DIR=\$${1}_dir ORRILA_NETNS=\$${1}_netns"
}
down() {
    on phone
    netns_down
    on desktop
    netns_down
}
trap down EXIT

# The link: both ends made inside the phone's namespace, one moved straight into the desktop's.
nsenter -t "$phone_holder" -n ip link add phone-link type veth peer name desktop-link \
    netns "$desktop_holder"
address() { # host, IPv4 suffix: addresses without duplicate detection, usable at once
    local holder=$1_holder
    nsenter -t "${!holder}" -n sysctl -qw "net.ipv6.conf.$1-link.accept_dad=0"
    nsenter -t "${!holder}" -n ip addr add "10.39.0.$2/24" dev "$1-link"
    nsenter -t "${!holder}" -n ip addr add "fd39::$2/64" dev "$1-link" nodad
    nsenter -t "${!holder}" -n ip link set "$1-link" multicast on up
}
address phone 2
address desktop 1

# The switch's table exists from the start, empty until multicast is dropped; ND stays, as
# switches that filter multicast still pass it (IPv6 unicast needs it).
nsenter -t "$phone_holder" -n nft -f - <<'NFT'
table inet switch {
    chain multicast {
        icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit, nd-router-advert } accept
        iifname "phone-link" ip daddr 224.0.0.0/4 counter drop comment "from the desktop"
        iifname "phone-link" ip6 daddr ff00::/8 counter drop comment "from the desktop"
        ip daddr 224.0.0.0/4 drop
        ip6 daddr ff00::/8 drop
    }
    chain input { type filter hook input priority 0; policy accept; }
    chain output { type filter hook output priority 0; policy accept; }
}
NFT

on phone
netns_avahi_start
on desktop
netns_avahi_start

helper="$desktop_dir/two-hosts"
cat >"$helper" <<HELPER
#!/usr/bin/env bash
set -euo pipefail
case "\$1" in
phone)
    shift
    exec nsenter -t $phone_holder -m -n --wd="\$PWD" \\
        env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$phone_dir/system_bus_socket" \\
        ORRILA_AVAHI_CONF="$phone_dir/avahi.conf" "\$@" ;;
multicast)
    nft() { nsenter -t $phone_holder -n nft "\$@"; }
    nft flush chain inet switch input
    nft flush chain inet switch output
    if [ "\$2" = drop ]; then
        nft add rule inet switch input iifname phone-link jump multicast
        nft add rule inet switch output oifname phone-link jump multicast
    fi ;;
ipv4)
    nft() { nsenter -t $phone_holder -n nft "\$@"; }
    nft flush chain inet switch input
    nft flush chain inet switch output
    nft add rule inet switch input iifname phone-link meta nfproto ipv4 drop
    nft add rule inet switch output oifname phone-link meta nfproto ipv4 drop ;;
dropped)
    family=\$2
    nsenter -t $phone_holder -n nft list chain inet switch multicast |
        awk -v family="\$family" '\$1 == "iifname" && \$3 == family && /counter/ { for (i = 1; i < NF; i++) if (\$i == "packets") print \$(i + 1) }' ;;
desktop-ipv6)
    # The desktop's own namespace: this helper runs there.
    # Turning IPv6 off drops the addresses given by hand; turning it on gives them back, as a
    # network's router would again.
    value=1
    [ "\$2" = on ] && value=0
    sysctl -qw "net.ipv6.conf.desktop-link.disable_ipv6=\$value"
    if [ "\$2" = on ]; then
        ip addr replace fd39::1/64 dev desktop-link nodad
    fi ;;
*)
    echo "unknown: \$1" >&2
    exit 2 ;;
esac
HELPER
chmod 755 "$helper"

netns_exec env ORRILA_AVAHI=1 ORRILA_AVAHI_CONF="$desktop_dir/avahi.conf" ORRILA_TWO_HOSTS="$helper" \
    ORRILA_PHONE_ADDRESS=10.39.0.2 "$@"
