#include "support/FakePortal.h"

#include <QDBusError>
#include <QDBusMessage>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

} // namespace

bool FakePortal::start(QDBusConnection& bus) {
    return bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           bus.registerService(kService);
}

void FakePortal::stop(QDBusConnection& bus) {
    bus.unregisterService(kService);
    bus.unregisterObject(kPath);
}

bool FakePortal::change(uint value, QDBusConnection& bus) {
    scheme = value;
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    signal << kNamespace << kKey << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    return bus.send(signal);
}

QDBusVariant FakePortal::ReadOne(const QString& space, const QString& key) {
    ++reads;
    if (old) {
        sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("no ReadOne"));
        return {};
    }
    if (!known(space, key))
        return {};
    return QDBusVariant(QVariant::fromValue(scheme));
}

QDBusVariant FakePortal::Read(const QString& space, const QString& key) {
    ++reads;
    if (!known(space, key))
        return {};
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
}

bool FakePortal::known(const QString& space, const QString& key) {
    if (space == kNamespace && key == kKey)
        return true;
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                   QStringLiteral("no such setting"));
    return false;
}
