#include "model/PhoneIdentities.h"

#include <QSettings>

QString PhoneIdentities::key(const QString& phoneId) {
    // QSettings reads "/" as a group separator and folds repeated or trailing ones, so ids such
    // as "a", "a/" and "a//" would share one entry. Escaping "/" (and "%", the escape itself)
    // keeps every id its own key; ids without either character are stored as they are.
    QString escaped = phoneId;
    escaped.replace(u'%', QStringLiteral("%25")).replace(u'/', QStringLiteral("%2F"));
    return QStringLiteral("phone-identity-") + escaped;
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
