/*
 * Scans nft and iptables-save text line by line for input chains that block mDNS, and pairs each
 * finding with a command that lets it in. The nft part tracks brace depth to know which chain a
 * line belongs to, collects flags per chain and judges them after the last line. The iptables part
 * needs only the INPUT chain and classifies its rules through iptablesMdnsRule(). Both work on
 * text patterns and do not evaluate the rules in order.
 */
#include "platform/linux/doctor/PacketFilterRules.h"

#include <QRegularExpression>

namespace {

// A bare 5353 is not enough, as it could be a source port or a counter; it must share the line
// with "dport". The mDNS multicast address counts on its own.
bool mentionsMdns(const QString& line) {
    return (line.contains(QLatin1String("dport")) &&
            (line.contains(QLatin1String("5353")) || line.contains(QLatin1String("mdns")))) ||
           line.contains(QLatin1String("224.0.0.251"));
}

bool drops(const QString& line) {
    return line.contains(QLatin1String("drop")) || line.contains(QLatin1String("reject"));
}

struct Chain {
    QString family;
    QString table;
    QString name;
    bool inputHook = false;
    bool policyDrop = false;
    bool letsMdnsIn = false;
    bool dropsMdns = false;
};

} // namespace

QList<Finding> nftablesFindings(const QString& ruleset) {
    static const QRegularExpression tableLine(
        QStringLiteral("^\\s*table\\s+(?:(ip6?|inet|arp|bridge|netdev)\\s+)?(\\S+)\\s*\\{"));
    static const QRegularExpression chainLine(QStringLiteral("^\\s*chain\\s+(\\S+)\\s*\\{"));
    QList<Chain> chains;
    QString family;
    QString table;
    int depth = 0;
    // -1 means that the current line is outside any chain.
    int chainDepth = -1;
    for (const QString& raw : ruleset.split(u'\n')) {
        const QString line = raw.section(u'#', 0, 0);
        if (const QRegularExpressionMatch m = tableLine.match(line); m.hasMatch()) {
            // nft takes a table without a family as "ip", and the suggested command needs the
            // family spelled out.
            family = m.captured(1).isEmpty() ? QStringLiteral("ip") : m.captured(1);
            table = m.captured(2);
        } else if (const QRegularExpressionMatch c = chainLine.match(line); c.hasMatch()) {
            chains.append({family, table, c.captured(1)});
            // Depth does not yet include this line's own brace. Inside a table it is 1, so the
            // chain's body lies at depth 2.
            chainDepth = depth + 1;
        } else if (chainDepth >= 0 && depth >= chainDepth) {
            Chain& chain = chains.last();
            if (line.contains(QLatin1String("hook input")))
                chain.inputHook = true;
            if (line.contains(QLatin1String("policy drop")))
                chain.policyDrop = true;
            // A matching line with neither a drop nor an accept, such as one that only counts,
            // changes nothing.
            if (mentionsMdns(line)) {
                if (drops(line))
                    chain.dropsMdns = true;
                else if (line.contains(QLatin1String("accept")))
                    chain.letsMdnsIn = true;
            }
        }
        // Sets written on one line, like { 22, 80 }, add and remove the same amount. The chain's
        // closing brace takes depth from 2 to 1, below chainDepth, which ends the chain.
        depth += int(line.count(u'{')) - int(line.count(u'}'));
        if (depth < chainDepth)
            chainDepth = -1;
    }
    QList<Finding> findings;
    for (const Chain& chain : chains) {
        // One accepting rule clears the chain, wherever it stands. A drop policy counts only when
        // no such rule exists.
        if (!chain.inputHook || chain.letsMdnsIn || !(chain.dropsMdns || chain.policyDrop))
            continue;
        // "insert" puts the rule at the head of the chain, ahead of a rule that drops the packet.
        findings.append({QStringLiteral("nftables"),
                         QStringLiteral("The packet filter (nftables chain \u201c%1\u201d of table "
                                        "\u201c%2\u201d) drops mDNS (UDP port 5353).")
                             .arg(chain.name, chain.table),
                         QStringLiteral("sudo nft insert rule %1 %2 %3 udp dport 5353 accept")
                             .arg(chain.family, chain.table, chain.name)});
    }
    return findings;
}

MdnsRule iptablesMdnsRule(const QString& line) {
    const QString l = line.trimmed();
    // mDNS runs over UDP, so TCP rules are left out. A rule without any -p passes this test.
    if (!l.startsWith(QLatin1String("-A ")) || !l.contains(QLatin1String("--dport 5353")) ||
        l.contains(QLatin1String("-p tcp")))
        return MdnsRule::unrelated;
    if (l.contains(QLatin1String("-j ACCEPT")))
        return MdnsRule::accepts;
    if (l.contains(QLatin1String("-j DROP")) || l.contains(QLatin1String("-j REJECT")))
        return MdnsRule::drops;
    // Other targets, such as LOG or a jump to another chain, decide nothing here.
    return MdnsRule::unrelated;
}

std::optional<Finding> iptablesFinding(const QString& rules) {
    bool policyDrop = false;
    bool letsIn = false;
    bool dropsMdns = false;
    for (const QString& raw : rules.split(u'\n')) {
        const QString line = raw.trimmed();
        // iptables-save writes a chain's policy as ":INPUT DROP [0:0]", ahead of the chain's
        // rules.
        if (line.startsWith(QLatin1String(":INPUT DROP")))
            policyDrop = true;
        if (!line.startsWith(QLatin1String("-A INPUT ")))
            continue;
        const MdnsRule rule = iptablesMdnsRule(line);
        letsIn = letsIn || rule == MdnsRule::accepts;
        dropsMdns = dropsMdns || rule == MdnsRule::drops;
    }
    if (letsIn || !(policyDrop || dropsMdns))
        return std::nullopt;
    // -I without a position inserts at the top, so the accept is met before any dropping rule.
    return Finding{QStringLiteral("iptables"),
                   QStringLiteral("The packet filter (iptables INPUT chain) drops mDNS (UDP port "
                                  "5353)."),
                   QStringLiteral("sudo iptables -I INPUT -p udp --dport 5353 -j ACCEPT")};
}
