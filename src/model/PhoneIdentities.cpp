#include "model/PhoneIdentities.h"

#include <QSettings>

QString PhoneIdentities::key(const QString& phoneId) {
    return QStringLiteral("phone-identity-") + phoneId;
}

std::optional<QString> PhoneIdentities::remembered(const QString& phoneId) {
    const QVariant value = QSettings().value(key(phoneId));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void PhoneIdentities::remember(const QString& phoneId, const QString& fingerprint) {
    QSettings settings;
    settings.setValue(key(phoneId), fingerprint);
    settings.sync();
}
