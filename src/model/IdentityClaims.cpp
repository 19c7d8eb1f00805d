/*
 * Decides which of several claims to one phone id is listed and whether pairing with it may go on.
 * The judgement runs from strongest evidence to weakest: the remembered identity, then the number
 * of distinct fingerprints, then the mark discovery left on a lone claim. The resulting standing
 * is all that the refusal and the warning text are derived from, and nothing is stored between
 * calls.
 */
#include "model/IdentityClaims.h"

#include "text/IdentityText.h"

#include <algorithm>

namespace {
// Must agree with the lower-casing in identities(): if one told case apart and the other did not,
// a single phone could count as its own rival.
bool sameIdentity(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

// Claims "AB", "ab" and "CD" hold two identities; an empty list holds none.
qsizetype IdentityClaims::identities(const QList<Phone>& claims) {
    QStringList seen;
    for (const Phone& phone : claims) {
        const QString fingerprint = phone.fingerprint.toLower();
        if (!seen.contains(fingerprint))
            seen.append(fingerprint);
    }
    return seen.size();
}

IdentityClaims::Verdict IdentityClaims::judge(const QList<Phone>& claims,
                                              const std::optional<QString>& remembered,
                                              const QString& current) {
    // Finds the first claim with the fingerprint, so of repeated entries the earliest in list
    // order is chosen.
    const auto indexOf = [&](const QString& fingerprint) -> std::optional<qsizetype> {
        const auto it = std::find_if(claims.cbegin(), claims.cend(), [&](const Phone& phone) {
            return sameIdentity(phone.fingerprint, fingerprint);
        });
        return it == claims.cend() ? std::nullopt : std::optional(it - claims.cbegin());
    };
    // The remembered identity proved itself at pairing: whatever else claims the id, a
    // connection pinned to it reaches only that phone.
    const bool several = identities(claims) > 1;
    // Comes before the conflict and the claim marks, so a remembered phone is usable even when
    // contested or unchecked. With claims A and B and B remembered, the verdict is index 1,
    // knownAmongOthers; with B alone it is index 0, clear.
    if (remembered) {
        if (const auto known = indexOf(*remembered))
            return {*known, several ? Standing::knownAmongOthers : Standing::clear};
    }
    if (several) {
        // Keeps the selected row steady during a conflict: with claims A and B, a current B gives
        // 1, while one no longer listed falls back to 0. Both standings below refuse pairing,
        // whichever index is kept.
        const qsizetype kept = current.isEmpty() ? 0 : indexOf(current).value_or(0);
        // A remembered identity that gets this far is not among the claims, or the block above
        // would have returned.
        return {kept, remembered ? Standing::strangers : Standing::rivals};
    }
    // One identity is left here. first() requires a non-empty list, which the caller has to
    // ensure.
    switch (claims.first().claim) {
    case Phone::Claim::contested:
        return {0, Standing::survivor};
    case Phone::Claim::unchecked:
        return {0, Standing::unchecked};
    case Phone::Claim::alone:
        break;
    }
    return {0, Standing::clear};
}

bool IdentityClaims::refuses(Standing standing) {
    // Names the standings that are allowed, so one added later is refused until it is listed here.
    return standing != Standing::clear && standing != Standing::knownAmongOthers;
}

QString IdentityClaims::warning(Standing standing, const QString& known) {
    switch (standing) {
    case Standing::clear:
        return {};
    case Standing::knownAmongOthers:
        return QStringLiteral("Two devices on this network claim to be this phone. Orrila "
                              "connects only to the one it paired with before, identity ") +
               IdentityText::compared(known) + u'.';
    case Standing::rivals:
        return QStringLiteral(
            "Two devices on this network claim to be this phone, and Orrila can\u2019t tell which "
            "one is yours, so it connects to neither. Stop sharing on any other device, or pair "
            "on a network you trust.");
    case Standing::strangers:
        return QStringLiteral(
            "Two devices on this network claim to be this phone, and neither is the one Orrila "
            "paired with before, so it connects to neither. Pair on a network you trust.");
    case Standing::survivor:
        return QStringLiteral(
            "Another device on this network claimed to be this phone while it was sharing, so "
            "Orrila doesn\u2019t connect to it. Restart sharing on your phone, then enter the new "
            "code.");
    case Standing::unchecked:
        return QStringLiteral(
            "Too many devices are sharing on this network for Orrila to check that no other "
            "claims to be this phone, so it doesn\u2019t connect yet. Try again once they are "
            "gone.");
    }
    return {};
}
