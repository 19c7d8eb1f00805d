#pragma once

#include "platform/Finding.h"

#include <QStringList>
#include <optional>

// What happened when a found phone was tried: its `.local` name looked up, then its port.
struct PhoneReachFacts {
    enum class Outcome { reached, nameUnresolved, refused, noAnswer };
    QString name; // as the phone calls itself
    QString host;
    quint16 port = 0;
    Outcome outcome = Outcome::reached;
};

// A phone that was found but cannot be reached: the likely causes. `vpnInterfaces` are up VPN
// tunnels (tun*, wg*, ppp*), which may take the traffic away.
std::optional<Finding> phoneReachFinding(const PhoneReachFacts& facts,
                                         const QStringList& vpnInterfaces);
