#include "model/PhoneIdentities.h"

#include <QSettings>
#include <QStringList>

namespace {
const QString prefix = QStringLiteral("phone-identity-");
const QString addressPrefix = QStringLiteral("phone-address-");

QString addressKey(const QString& identityKey) {
    return addressPrefix + identityKey.sliced(prefix.size());
}

QString nfc(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

QString unescaped(QString escaped) {
    return escaped.replace(QStringLiteral("%2F"), QStringLiteral("/"))
        .replace(QStringLiteral("%25"), QStringLiteral("%"));
}

// Entries written before keys were normalised may sit under another spelling of the id; they
// still hold that phone's identity, so they are found and removed with it. The normalised key
// comes first.
QStringList keysOf(const QSettings& settings, const QString& phoneId) {
    const QString own = PhoneIdentities::key(phoneId);
    const QString id = nfc(phoneId);
    QStringList keys;
    if (settings.contains(own))
        keys.append(own);
    for (const QString& key : settings.childKeys()) {
        if (key != own && key.startsWith(prefix) && nfc(unescaped(key.sliced(prefix.size()))) == id)
            keys.append(key);
    }
    return keys;
}
} // namespace

QString PhoneIdentities::key(const QString& phoneId) {
    // QSettings reads "/" as a group separator and folds repeated or trailing ones, so ids such
    // as "a", "a/" and "a//" would share one entry. Escaping "/" (and "%", the escape itself)
    // keeps every id its own key; ids in NFC without either character are stored as they are.
    QString escaped = nfc(phoneId);
    escaped.replace(u'%', QStringLiteral("%25")).replace(u'/', QStringLiteral("%2F"));
    return prefix + escaped;
}

std::optional<QString> PhoneIdentities::remembered(const QString& phoneId) {
    const QSettings settings;
    const QStringList keys = keysOf(settings, phoneId);
    if (keys.isEmpty())
        return std::nullopt;
    return settings.value(keys.first()).toString();
}

void PhoneIdentities::remember(const QString& phoneId, const QString& fingerprint) {
    QSettings settings;
    for (const QString& key : keysOf(settings, phoneId))
        settings.remove(key);
    settings.setValue(key(phoneId), fingerprint);
    settings.sync();
}

void PhoneIdentities::forget(const QString& phoneId) {
    QSettings settings;
    for (const QString& key : keysOf(settings, phoneId))
        settings.remove(key);
    settings.remove(addressKey(key(phoneId)));
    settings.sync();
}

void PhoneIdentities::rememberAddress(const QString& phoneId, const QString& host, qint64 port) {
    QSettings settings;
    settings.setValue(addressKey(key(phoneId)), QStringList{host, QString::number(port)});
    settings.sync();
}

QList<PhoneIdentities::LastAddress> PhoneIdentities::lastAddresses(int limit) {
    const QSettings settings;
    QList<LastAddress> found;
    for (const QString& key : settings.childKeys()) {
        if (found.size() >= limit)
            break;
        if (!key.startsWith(prefix))
            continue;
        const QStringList address = settings.value(addressKey(key)).toStringList();
        bool number = false;
        const qint64 port = address.size() == 2 ? address[1].toLongLong(&number) : 0;
        if (!number || port <= 0 || port > 65535 || address[0].isEmpty())
            continue;
        found.append({unescaped(key.sliced(prefix.size())), settings.value(key).toString(),
                      address[0], port});
    }
    return found;
}
