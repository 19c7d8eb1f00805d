#pragma once

#include "platform/Finding.h"

#include <QList>
#include <optional>

// Packet filter rules where they can be read: `nft list ruleset` (root only) or the ruleset the
// nftables service loads (/etc/nftables.conf), and `iptables-save` (root only).
struct PacketFilterFacts {
    std::optional<QString> nftRuleset;
    std::optional<QString> iptablesRules;
};

// Input chains that drop UDP 5353: explicitly, or by a drop policy with no rule letting it in.
QList<Finding> nftablesFindings(const QString& ruleset);
std::optional<Finding> iptablesFinding(const QString& rules);

// What one `iptables-save` rule line ("-A CHAIN ...") does to UDP port 5353.
enum class MdnsRule { unrelated, accepts, drops };
MdnsRule iptablesMdnsRule(const QString& line);
