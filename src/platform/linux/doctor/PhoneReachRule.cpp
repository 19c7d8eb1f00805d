/*
 * Turns the outcome of one connection attempt into an explanation for the user, or into nothing
 * when the phone was reached. A VPN hint is prepared first and added where lost traffic could be
 * the cause. Only an unresolved name comes with a command, and only after plainHostName() has
 * accepted the host.
 */
#include "platform/linux/doctor/PhoneReachRule.h"

#include <QRegularExpression>

namespace {

// The host name comes from the phone's advertisement: it goes into a command the user may paste
// into a shell only when it is a plain DNS name.
bool plainHostName(const QString& host) {
    // Each label has 1 to 63 characters: a first one, up to 61 in the middle and a last one, with
    // no hyphen at either end. \z is used because $ would also match before a final newline.
    static const QRegularExpression name(QStringLiteral(
        "^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}"
        "[A-Za-z0-9])?)*\\.?\\z"));
    // 253 characters is the usual limit for a whole DNS name written as text.
    return host.size() <= 253 && name.match(host).hasMatch();
}

} // namespace

std::optional<Finding> phoneReachFinding(const PhoneReachFacts& facts,
                                         const QStringList& vpnInterfaces) {
    using Outcome = PhoneReachFacts::Outcome;
    const QString check = QStringLiteral("phone");
    // The hint starts with a space because it is attached straight to the end of a sentence.
    // Without a VPN it is empty and the message stays unchanged.
    const QString vpn =
        vpnInterfaces.isEmpty()
            ? QString()
            : QStringLiteral(" The VPN on %1 may be taking the traffic away; try without it.")
                  .arg(vpnInterfaces.join(QStringLiteral(", ")));
    switch (facts.outcome) {
    case Outcome::reached:
        return std::nullopt;
    case Outcome::nameUnresolved:
        // A host that is not a plain name still appears in the message, but the command is left
        // empty.
        return Finding{check,
                       QStringLiteral("The phone \u201c%1\u201d was found, but its name %2 does "
                                      "not resolve to an address. Sharing on the phone may have "
                                      "stopped, or the Wi-Fi isolates its devices from each "
                                      "other (guest networks often do).%3")
                           .arg(facts.name, facts.host, vpn),
                       plainHostName(facts.host)
                           ? QStringLiteral("avahi-resolve --name %1").arg(facts.host)
                           : QString()};
    // The VPN hint is left out here: a refusal is an answer, so the traffic did get through to
    // something.
    case Outcome::refused:
        return Finding{check,
                       QStringLiteral("The phone \u201c%1\u201d refuses connections on port %2: "
                                      "sharing on the phone has probably stopped. Open Orrila on "
                                      "the phone and start sharing again.")
                           .arg(facts.name)
                           .arg(facts.port),
                       {}};
    case Outcome::noAnswer:
        // Leaves the switch for the return below, which also gives the function a result after the
        // last case.
        break;
    }
    return Finding{check,
                   QStringLiteral("The phone \u201c%1\u201d does not answer on port %2. The Wi-Fi "
                                  "may isolate its devices from each other (guest networks often "
                                  "do), or the phone left the network.%3")
                       .arg(facts.name)
                       .arg(facts.port)
                       .arg(vpn),
                   {}};
}
