#pragma once

#include <QList>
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
// Removes what is remembered for every spelling of the id, its last address too.
void forget(const QString& phoneId);

// Where a paired phone was reached last, beside its identity ("phone-address-" + the same key):
// asked again when discovery does not list the phone.
struct LastAddress {
    QString phoneId;
    QString fingerprint;
    QString host;
    qint64 port = 0;
};
void rememberAddress(const QString& phoneId, const QString& host, qint64 port);
// The phones remembered with an identity and a last address, at most `limit`, in key order.
[[nodiscard]] QList<LastAddress> lastAddresses(int limit);
} // namespace PhoneIdentities
