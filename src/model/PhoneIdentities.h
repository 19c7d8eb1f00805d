#pragma once

#include <QString>
#include <optional>

// The certificate fingerprint each phone had when it was paired, kept in the user's preferences
// (QSettings of the application) under "phone-identity-" + phone id. Ids are compared as
// canonically equivalent text, so every spelling of one id shares one entry.
namespace PhoneIdentities {
// The key of an id: its NFC form, with "%" and "/" escaped.
[[nodiscard]] QString key(const QString& phoneId);
[[nodiscard]] std::optional<QString> remembered(const QString& phoneId);
// Stores the fingerprint, replacing whatever was remembered for any spelling of the id.
void remember(const QString& phoneId, const QString& fingerprint);
// Removes what is remembered for every spelling of the id.
void forget(const QString& phoneId);
} // namespace PhoneIdentities
