#pragma once

#include <QString>
#include <optional>

// The certificate fingerprint each phone had when it was first paired, kept in the user's
// preferences (QSettings of the application) under "phone-identity-" + phone id.
namespace PhoneIdentities {
[[nodiscard]] QString key(const QString& phoneId);
[[nodiscard]] std::optional<QString> remembered(const QString& phoneId);
void remember(const QString& phoneId, const QString& fingerprint);
} // namespace PhoneIdentities
