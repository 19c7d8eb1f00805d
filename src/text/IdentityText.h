#pragma once

#include <QString>
#include <QStringList>

// How a phone's identity (its certificate fingerprint, hexadecimal) is shown, and the rule that
// tells a look-alike from a new identity.
namespace IdentityText {

// The user-perceived characters (extended grapheme clusters) of a text, in order.
[[nodiscard]] QStringList graphemes(const QString& text);

// What the pairing view shows: the last 8 user-perceived characters.
[[nodiscard]] QString shown(const QString& fingerprint);

// What the user compares before trusting a new identity: the last 16 characters, in groups of 4
// after an ellipsis ("…9f3a 0c1d 77e2 b845"). Matching 16 shown hexadecimal digits costs 16^16 =
// 2^64 tries of a certificate, where the 8 digits of `shown` cost 2^32 (seconds on a desktop).
[[nodiscard]] QString compared(const QString& fingerprint);

// A new identity whose shown part equals the remembered one's while the fingerprints differ was
// made to look like it: a new certificate shares those digits by chance once in 2^32.
[[nodiscard]] bool looksAlike(const QString& remembered, const QString& advertised);

} // namespace IdentityText
