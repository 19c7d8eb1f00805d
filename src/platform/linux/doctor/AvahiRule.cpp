/*
 * Turns what is known about the system bus and the Avahi daemon into at most one finding, testing
 * the bus first, then the running daemon, then the installation, so that the fix belongs to the
 * lowest layer that fails.
 */
#include "platform/linux/doctor/AvahiRule.h"

#include "platform/linux/doctor/PackageCommand.h"

std::optional<Finding> avahiFinding(const AvahiFacts& facts, const QString& osRelease) {
    const QString check = QStringLiteral("avahi");
    // Has to come first: without the bus, daemonOnBus being false says nothing about the daemon.
    if (!facts.systemBusReachable)
        return Finding{check,
                       QStringLiteral("The system message bus (D-Bus) cannot be reached, so the "
                                      "Avahi service that finds phones cannot be asked."),
                       QStringLiteral("sudo systemctl start dbus")};
    if (facts.daemonOnBus)
        return std::nullopt;
    // Installation goes before enabling, as systemctl cannot enable a unit that is not there.
    if (!facts.daemonInstalled)
        return Finding{check,
                       QStringLiteral("The Avahi service that finds phones on the network is not "
                                      "installed."),
                       installCommand(osRelease, QStringLiteral("avahi-daemon")) +
                           QStringLiteral("\nsudo systemctl enable --now avahi-daemon")};
    return Finding{check,
                   QStringLiteral("The Avahi service that finds phones on the network is not "
                                  "running."),
                   QStringLiteral("sudo systemctl enable --now avahi-daemon")};
}
