#pragma once

#include "platform/linux/doctor/AvahiRule.h"
#include "platform/linux/doctor/FirewallRules.h"
#include "platform/linux/doctor/InterfaceRule.h"
#include "platform/linux/doctor/MulticastRule.h"
#include "platform/linux/doctor/NameResolutionRule.h"
#include "platform/linux/doctor/PacketFilterRules.h"
#include "platform/linux/doctor/PhoneReachRule.h"

#include <QList>
#include <QString>

// Everything the connection doctor read from the system, as read: file contents, command output,
// D-Bus answers; and what the program saw of the network itself. The rules turn it into findings.
struct SystemFacts {
    QString osRelease; // /etc/os-release
    AvahiFacts avahi;
    NameResolutionFacts names;
    UfwFacts ufw;
    FirewalldFacts firewalld;
    PacketFilterFacts packetFilter;
    QList<InterfaceFacts> interfaces;
    bool networkManager = false;
    QList<PhoneReachFacts> phones;
    // Not read: a phone answered at its address that discovery never heard (SystemCheck::Seen).
    bool multicastFiltered = false;
};
