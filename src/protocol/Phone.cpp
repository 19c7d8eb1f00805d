/*
 * Picks one address for a phone found at several, words its display name and decides when two
 * records count as the same phone.
 */
#include "protocol/Phone.h"

#include "text/Text.h"

#include <QHostAddress>

namespace {
// Lowest first.
int addressRank(const QString& text) {
    const QHostAddress address(text);
    if (address.isNull())
        return 4;
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    // IPv4 gives 0, IPv6 1, link-local IPv4 2 and link-local IPv6 3.
    return (address.isLinkLocal() ? 2 : 0) + (v4 ? 0 : 1);
}
} // namespace

// The result refers to one of the arguments, so it must not outlive them.
const QString& preferredAddress(const QString& a, const QString& b) {
    const int rankA = addressRank(a);
    const int rankB = addressRank(b);
    if (rankA != rankB)
        return rankA < rankB ? a : b;
    // Equal ranks are settled by text order, so swapping the arguments changes nothing.
    return a <= b ? a : b;
}

std::optional<QString> Phone::modelLabel() const {
    if (!model || Text::equalsIgnoringCase(*model, name))
        return std::nullopt;
    return model;
}

QString Phone::displayName() const {
    const auto label = modelLabel();
    return label ? name + QStringLiteral(" (") + *label + QStringLiteral(")") : name;
}

bool operator==(const Phone& a, const Phone& b) {
    return Text::equals(a.id, b.id) && Text::equals(a.name, b.name) &&
           Text::equals(a.host, b.host) && a.port == b.port &&
           Text::equals(a.fingerprint, b.fingerprint) &&
           a.model.has_value() == b.model.has_value() &&
           (!a.model || Text::equals(*a.model, *b.model));
}
