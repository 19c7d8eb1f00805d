/*
 * Passes each part of one snapshot of system facts to its rule and gathers what the rules return.
 * The order of the calls is the order of the findings: this computer's own services and filters
 * first, then the network, then each phone. A rule that finds nothing adds nothing, so an empty
 * list means no rule objected.
 */
#include "platform/linux/doctor/Diagnosis.h"

namespace {

// Goes by name prefix and skips tunnels that are down: tun0 is listed while up, wg0 is not while
// down.
QStringList vpnInterfaces(const QList<InterfaceFacts>& interfaces) {
    QStringList names;
    for (const InterfaceFacts& i : interfaces)
        if (i.up &&
            (i.name.startsWith(QLatin1String("tun")) || i.name.startsWith(QLatin1String("wg")) ||
             i.name.startsWith(QLatin1String("ppp"))))
            names.append(i.name);
    return names;
}

} // namespace

QList<Finding> diagnose(const SystemFacts& facts) {
    QList<Finding> findings;
    const auto add = [&findings](const std::optional<Finding>& finding) {
        if (finding)
            findings.append(*finding);
    };
    add(avahiFinding(facts.avahi, facts.osRelease));
    add(nameResolutionFinding(facts.names, facts.osRelease));
    add(interfaceFinding(facts.interfaces, facts.networkManager));
    add(ufwFinding(facts.ufw));
    findings += firewalldFindings(facts.firewalld, mdnsInterfaces(facts.interfaces));
    // ufw and firewalld write their own packet filter rules, judged above by their own terms.
    if (!ufwActive(facts.ufw) && !facts.firewalld.running) {
        // An absent ruleset is skipped without a finding, while a present but empty one is still
        // judged.
        if (facts.packetFilter.nftRuleset)
            findings += nftablesFindings(*facts.packetFilter.nftRuleset);
        if (facts.packetFilter.iptablesRules)
            add(iptablesFinding(*facts.packetFilter.iptablesRules));
    }
    // Past this computer's own filters: what lies between it and the phone.
    add(multicastFinding(facts.multicastFiltered));
    const QStringList vpn = vpnInterfaces(facts.interfaces);
    for (const PhoneReachFacts& phone : facts.phones)
        add(phoneReachFinding(phone, vpn));
    return findings;
}
