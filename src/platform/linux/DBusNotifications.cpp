#include "platform/linux/DBusNotifications.h"

#include "platform/Log.h"
#include "text/PhoneText.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A service that never says a note closed must not make the list grow without end.
constexpr qsizetype kRemembered = 32;

// No character that could disguise the text (direction overrides and other invisible format
// characters) and no control character: line breaks and tabs become spaces where `lines` allows
// none, every other control character is shown as U+FFFD.
QString plain(const QString& text, bool lines) {
    QString out = PhoneText::shown(text);
    for (QChar& c : out) {
        if (c.category() != QChar::Other_Control || (lines && c == u'\n'))
            continue;
        c = c.isSpace() ? QChar(u' ') : QChar(QChar::ReplacementCharacter);
    }
    return lines ? out : out.simplified();
}

// Services that show markup in bodies read these three characters as markup.
QString literal(const QString& text) {
    return text.toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\""));
}

} // namespace

DBusNotifications::DBusNotifications(QDBusConnection bus, QObject* parent)
    : DesktopNotifications(parent), m_bus(std::move(bus)) {
    if (!m_bus.isConnected())
        return;
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(invoked(uint, QString, QDBusMessage)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                  SLOT(tokenSent(uint, QString, QDBusMessage)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(closed(uint, uint, QDBusMessage)));
    // A new owner of the name knows nothing of the notes: whatever it says of them is not theirs.
    m_owner =
        new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        m_shown.clear();
        m_order.clear();
    });
}

DBusNotifications::~DBusNotifications() = default;

void DBusNotifications::show(const Note& note) {
    if (!m_bus.isConnected())
        return;
    QStringList actions;
    QStringList keys;
    for (const Action& action : note.actions) {
        actions << action.key << plain(action.label, false);
        keys << action.key;
    }
    QVariantMap hints;
    if (const QString entry = QGuiApplication::desktopFileName(); !entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QGuiApplication::applicationDisplayName() << uint(0) << QString()
         << plain(note.summary, false) << literal(plain(note.body, true)) << actions << hints
         << int(-1);
    // Never wait for the service: without one the call fails after the bus's own timeout.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, keys](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError())
                    qCDebug(lcPlatform) << "No notification shown:" << reply.error().name();
                else
                    shown(reply.value(), reply.reply().service(), keys);
                done->deleteLater();
            });
}

void DBusNotifications::shown(uint id, const QString& service, QStringList keys) {
    if (service.isEmpty())
        return;
    if (m_shown.contains(id))
        m_order.removeOne(id);
    m_order.append(id);
    m_shown.insert(id, Shown{service, std::move(keys), QString()});
    while (m_order.size() > kRemembered)
        m_shown.remove(m_order.takeFirst());
}

void DBusNotifications::forget(uint id) {
    if (m_shown.remove(id) > 0)
        m_order.removeOne(id);
}

DBusNotifications::Shown* DBusNotifications::shownBy(uint id, const QDBusMessage& message) {
    const auto it = m_shown.find(id);
    return it != m_shown.end() && it->service == message.service() ? &*it : nullptr;
}

void DBusNotifications::invoked(uint id, const QString& key, const QDBusMessage& message) {
    const Shown* note = shownBy(id, message);
    if (note != nullptr && note->keys.contains(key))
        emit actionInvoked(key, note->token);
}

void DBusNotifications::tokenSent(uint id, const QString& token, const QDBusMessage& message) {
    if (Shown* note = shownBy(id, message))
        note->token = token;
}

void DBusNotifications::closed(uint id, uint reason, const QDBusMessage& message) {
    Q_UNUSED(reason)
    if (shownBy(id, message) != nullptr)
        forget(id);
}
