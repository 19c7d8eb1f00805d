/*
 * Decides whether some network interface can carry mDNS and, if none can, names the nearest
 * obstacle. The tests run from the smallest repair to the largest: multicast switched off, then
 * not connected, then no interface at all. The first match ends the search, so there is at most
 * one finding.
 */
#include "platform/linux/doctor/InterfaceRule.h"

#include <QStringList>

namespace {

// Bridges, containers and tunnels: not where the phone's Wi-Fi is.
bool isVirtual(const QString& name) {
    // The dash in "br-" matters: br-1a2b counts as virtual, br0 does not.
    for (const char* prefix : {"docker", "veth", "br-", "virbr", "vnet", "tun", "tap", "wg"})
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

} // namespace

QStringList mdnsInterfaces(const QList<InterfaceFacts>& interfaces) {
    QStringList names;
    for (const InterfaceFacts& i : interfaces)
        if (!i.loopback && i.up && i.running && i.multicast && i.hasAddress)
            names.append(i.name);
    return names;
}

std::optional<Finding> interfaceFinding(const QList<InterfaceFacts>& interfaces,
                                        bool networkManager) {
    if (!mdnsInterfaces(interfaces).isEmpty())
        return std::nullopt;
    const QString check = QStringLiteral("interfaces");
    // No interface passed all five tests above, so one that passes these four can lack only
    // multicast.
    for (const InterfaceFacts& i : interfaces)
        if (!i.loopback && i.up && i.running && i.hasAddress)
            return Finding{check,
                           QStringLiteral("The network connection %1 has multicast turned off, "
                                          "so mDNS cannot find the phone.")
                               .arg(i.name),
                           QStringLiteral("sudo ip link set dev %1 multicast on").arg(i.name)};
    // From here on, no interface but loopback is up and running with an address. The first one
    // that is not virtual is named; with only lo and docker0 present, the last finding applies.
    for (const InterfaceFacts& i : interfaces)
        if (!i.loopback && !isVirtual(i.name))
            return Finding{check,
                           QStringLiteral("This computer is not connected to a network: %1 is "
                                          "down or has no address. Connect to the phone's Wi-Fi.")
                               .arg(i.name),
                           networkManager
                               ? QStringLiteral("nmcli device connect %1").arg(i.name)
                               : QStringLiteral("sudo ip link set dev %1 up").arg(i.name)};
    // The fix stays empty, as no command can add the hardware.
    return Finding{check,
                   QStringLiteral("This computer has no network interface besides loopback. "
                                  "Connect it to the phone's Wi-Fi."),
                   {}};
}
