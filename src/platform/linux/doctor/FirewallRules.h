#pragma once

#include "platform/Finding.h"

#include <QHash>
#include <QStringList>
#include <optional>

// ufw: its configuration says whether it is on; its rules (the rule files, or `ufw status`) are
// readable only by root.
struct UfwFacts {
    std::optional<QString> config; // /etc/ufw/ufw.conf
    std::optional<QString> rules;  // before.rules + user.rules, or `ufw status` output
};

// firewalld, asked through firewall-cmd.
struct FirewalldFacts {
    bool running = false;
    QString defaultZone;                  // `firewall-cmd --get-default-zone`
    QString activeZones;                  // `firewall-cmd --get-active-zones`
    QHash<QString, QString> zoneListings; // zone -> `firewall-cmd --zone=Z --list-all`
};

// ufw on without UDP 5353 let in.
std::optional<Finding> ufwFinding(const UfwFacts& facts);
[[nodiscard]] bool ufwActive(const UfwFacts& facts);

// Every zone that takes part (the default one and those of `interfaces`, the interfaces mDNS can
// use) and lets no mDNS in.
QList<Finding> firewalldFindings(const FirewalldFacts& facts, const QStringList& interfaces);
// Zone -> its interfaces, from `firewall-cmd --get-active-zones`.
QHash<QString, QStringList> activeZoneInterfaces(const QString& activeZones);
