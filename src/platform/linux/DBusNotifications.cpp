#include "platform/linux/DBusNotifications.h"

#include "platform/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A service that never says a note closed must not make the list grow without end.
constexpr qsizetype kRemembered = 32;

// Services that show markup in bodies read these three characters as markup.
QString literal(const QString& text) {
    return text.toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\""));
}

} // namespace

DBusNotifications::DBusNotifications(QDBusConnection bus, QObject* parent)
    : DesktopNotifications(parent), m_bus(std::move(bus)) {
    if (!m_bus.isConnected())
        return;
    // Naming the service makes Qt accept these signals only from the bus name that owns it.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(invoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(closed(uint, uint)));
}

void DBusNotifications::show(const Note& note) {
    if (!m_bus.isConnected())
        return;
    QStringList actions;
    QStringList keys;
    for (const Action& action : note.actions) {
        actions << action.key << action.label;
        keys << action.key;
    }
    QVariantMap hints;
    if (const QString entry = QGuiApplication::desktopFileName(); !entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QGuiApplication::applicationDisplayName() << uint(0) << QString() << note.summary
         << literal(note.body) << actions << hints << int(-1);
    // Never wait for the service: without one the call fails after the bus's own timeout.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, keys](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError())
                    qCDebug(lcPlatform) << "No notification shown:" << reply.error().name();
                else
                    shown(reply.value(), keys);
                done->deleteLater();
            });
}

void DBusNotifications::shown(uint id, QStringList keys) {
    if (!m_keys.contains(id))
        m_order.append(id);
    m_keys.insert(id, std::move(keys));
    while (m_order.size() > kRemembered)
        m_keys.remove(m_order.takeFirst());
}

void DBusNotifications::invoked(uint id, const QString& key) {
    if (m_keys.value(id).contains(key))
        emit actionInvoked(key);
}

void DBusNotifications::closed(uint id, uint reason) {
    Q_UNUSED(reason)
    if (m_keys.remove(id) > 0)
        m_order.removeOne(id);
}
