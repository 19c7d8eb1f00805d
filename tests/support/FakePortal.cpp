/*
 * Answers D-Bus reads of the colour scheme and broadcasts its changes. Both read slots count the
 * call, then let known() refuse a wrong key before they wrap the current value.
 */
#include "support/FakePortal.h"

#include <QDBusError>
#include <QDBusMessage>

namespace {

// Where the portal lives on the bus.
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

bool FakePortal::start(QDBusConnection& bus) {
    // The object goes first, so that a client that sees the name appear can already call it.
    return bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

void FakePortal::stop(QDBusConnection& bus) {
    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    bus.unregisterObject(kPath);
}

bool FakePortal::change(uint value, QDBusConnection& bus) {
    scheme = value;
    QDBusMessage signal = QDBusMessage::createSignal(
        kPath, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    // QDBusVariant makes the third argument a D-Bus variant; a bare uint would change the signal's
    // signature.
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    return bus.send(signal);
}

QDBusVariant FakePortal::ReadOne(const QString& space, const QString& key) {
    ++reads;
    if (old) {
        // This error is the reply: QtDBus then drops the empty value returned below. A client that
        // falls back to Read has raised the count by two.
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
    if (space == QStringLiteral("org.freedesktop.appearance") &&
        key == QStringLiteral("color-scheme"))
        return true;
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                   QStringLiteral("no such setting"));
    return false;
}
