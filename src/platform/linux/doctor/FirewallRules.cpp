/*
 * Judges from captured text whether ufw or firewalld keeps mDNS, UDP port 5353, from coming in.
 * For ufw, the state is settled first and the rules are then searched for one line that accepts
 * it. For firewalld, the usable interfaces are sorted into their zones and each zone's listing is
 * searched for something that accepts mDNS. A zone without it gives its own finding, while ufw
 * gives one at most.
 */
#include "platform/linux/doctor/FirewallRules.h"

#include "platform/linux/doctor/PacketFilterRules.h"

#include <QRegularExpression>

namespace {

const QString ufwFix = QStringLiteral("sudo ufw allow 5353/udp");

// Empty lines are dropped, and activeZoneInterfaces relies on that when it reads the first
// character of a line.
QStringList lines(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// An iptables-style rule or a `ufw status` row that lets UDP 5353 in.
bool letsMdnsIn(const QString& line) {
    const QString l = line.trimmed();
    if (l.startsWith(u'#'))
        return false;
    // Lines of the rule files are left to the iptables parser; only a clear accept counts here.
    if (l.startsWith(QLatin1String("-A ")))
        return iptablesMdnsRule(l) == MdnsRule::accepts;
    // `ufw status` rows: "5353/udp   ALLOW IN   Anywhere", "mDNS   ALLOW   Anywhere".
    static const QRegularExpression row(QStringLiteral("^(\\S+(?: \\S+)?)\\s+ALLOW(?: IN)?\\s"),
                                        QRegularExpression::CaseInsensitiveOption);
    // The pattern wants white space after ALLOW, and trimming may have removed it, hence the added
    // space. "5353/udp (v6)   ALLOW IN   Anywhere" captures "5353/udp (v6)"; a DENY row does not
    // match.
    const QRegularExpressionMatch match = row.match(l + u' ');
    if (!match.hasMatch())
        return false;
    const QString what = match.captured(1);
    // A bare "5353" names no protocol and so covers UDP too; "5353/tcp" does not.
    return (what.contains(QLatin1String("5353")) && !what.contains(QLatin1String("/tcp"))) ||
           what.startsWith(QLatin1String("mDNS"), Qt::CaseInsensitive);
}

} // namespace

bool ufwActive(const UfwFacts& facts) {
    // Output of `ufw status` outranks the configuration. "Status: inactive" does not contain
    // "Status: active", so the plain search tells them apart. Rule files have no status line and
    // fall through to the configuration.
    if (facts.rules && facts.rules->contains(QLatin1String("Status: ")))
        return facts.rules->contains(QLatin1String("Status: active"));
    if (!facts.config)
        return false;
    for (const QString& line : lines(*facts.config)) {
        const QString l = line.trimmed();
        // The first such line decides. ENABLED="Yes" loses its 8 leading characters and its
        // quotes, and the remaining Yes equals yes when case is ignored.
        if (l.startsWith(QLatin1String("ENABLED=")))
            return l.mid(8).remove(u'"').trimmed().compare(QLatin1String("yes"),
                                                           Qt::CaseInsensitive) == 0;
    }
    return false;
}

std::optional<Finding> ufwFinding(const UfwFacts& facts) {
    if (!ufwActive(facts))
        return std::nullopt;
    const QString check = QStringLiteral("ufw");
    // Unread rules are not taken for missing ones: this text says that ufw may drop mDNS, the one
    // below that it does.
    if (!facts.rules)
        return Finding{check,
                       QStringLiteral("The ufw firewall is on, and its rules can be read only by "
                                      "an administrator: it may drop mDNS (UDP port 5353), which "
                                      "the phone's announcements use."),
                       ufwFix};
    for (const QString& line : lines(*facts.rules))
        if (letsMdnsIn(line))
            return std::nullopt;
    return Finding{check,
                   QStringLiteral("The ufw firewall is on and drops mDNS (UDP port 5353), which "
                                  "the phone's announcements use."),
                   ufwFix};
}

// A line that starts without white space opens a zone, and the indented lines after it belong to
// that zone. "home" followed by "  interfaces: wlan0 eth0" gives home -> wlan0, eth0.
QHash<QString, QStringList> activeZoneInterfaces(const QString& activeZones) {
    QHash<QString, QStringList> zones;
    QString zone;
    for (const QString& line : lines(activeZones)) {
        if (!line.at(0).isSpace()) {
            // Keeps the first word only, so "public (default)" becomes "public".
            zone = line.trimmed().section(u' ', 0, 0);
            zones.insert(zone, {});
            continue;
        }
        const QString l = line.trimmed();
        if (!zone.isEmpty() && l.startsWith(QLatin1String("interfaces:")))
            zones[zone] += l.mid(11).split(u' ', Qt::SkipEmptyParts);
    }
    return zones;
}

namespace {

// A `--list-all` field: "  services: dhcpv6-client mdns ssh".
QStringList field(const QString& listing, const QString& name) {
    // The name must open the trimmed line, so asking for "ports" does not pick up
    // "forward-ports:". A missing field and an empty one both give an empty list.
    for (const QString& line : lines(listing)) {
        const QString l = line.trimmed();
        if (l.startsWith(name + u':'))
            return l.mid(name.size() + 1).split(u' ', Qt::SkipEmptyParts);
    }
    return {};
}

// One of the three is enough; the target ACCEPT takes packets that no rule of the zone has
// matched.
bool zoneLetsMdnsIn(const QString& listing) {
    const QStringList target = field(listing, QStringLiteral("target"));
    return field(listing, QStringLiteral("services")).contains(QStringLiteral("mdns")) ||
           field(listing, QStringLiteral("ports")).contains(QStringLiteral("5353/udp")) ||
           target.contains(QStringLiteral("ACCEPT"));
}

} // namespace

QList<Finding> firewalldFindings(const FirewalldFacts& facts, const QStringList& interfaces) {
    if (!facts.running)
        return {};
    // Which zone each usable interface is in; interfaces in no zone use the default one.
    QHash<QString, QStringList> zones;
    // With wlan0 and eth0 usable, wlan0 in home, docker0 in docker and public as the default, the
    // result is home -> wlan0 and public -> eth0. The docker zone is left out because none of its
    // interfaces is usable.
    const QHash<QString, QStringList> active = activeZoneInterfaces(facts.activeZones);
    QStringList placed;
    for (auto it = active.cbegin(); it != active.cend(); ++it)
        for (const QString& interface : it.value())
            if (interfaces.contains(interface)) {
                zones[it.key()] += interface;
                placed += interface;
            }
    for (const QString& interface : interfaces)
        if (!placed.contains(interface))
            zones[facts.defaultZone] += interface;
    // Without a usable interface, the default zone is the one a new connection lands in.
    if (interfaces.isEmpty() && !facts.defaultZone.isEmpty())
        zones.insert(facts.defaultZone, {});

    // QHash has no fixed order; sorting keeps the findings in the same order from run to run.
    QStringList names = zones.keys();
    names.sort();
    QList<Finding> findings;
    for (const QString& zone : names) {
        // The key is empty when interfaces fell to a default zone whose name is not known; no
        // command could name that zone.
        if (zone.isEmpty() || zoneLetsMdnsIn(facts.zoneListings.value(zone)))
            continue;
        QString where;
        if (!zones.value(zone).isEmpty())
            where = QStringLiteral(", the zone of %1")
                        .arg(zones.value(zone).join(QStringLiteral(", ")));
        if (zone == facts.defaultZone)
            where += QStringLiteral(" (the default zone)");
        else
            where += QStringLiteral(" (not the default zone \u201c%1\u201d: this zone is the "
                                    "one to fix)")
                         .arg(facts.defaultZone);
        // Both values go into one arg() call, so a percent sign in a name is not taken for a
        // placeholder. The reload is needed because --permanent changes only the stored
        // configuration, not the running one.
        findings.append(
            {QStringLiteral("firewalld"),
             QStringLiteral("The firewall (firewalld) drops mDNS in zone \u201c%1\u201d%2.")
                 .arg(zone, where),
             QStringLiteral("sudo firewall-cmd --zone=%1 --add-service=mdns --permanent\n"
                            "sudo firewall-cmd --reload")
                 .arg(zone)});
    }
    return findings;
}
