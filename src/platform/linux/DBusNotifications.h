#pragma once

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QStringList>

class QDBusMessage;
class QDBusServiceWatcher;

// Notes through the freedesktop notification service (org.freedesktop.Notifications) on the
// session bus. Only the signals of the service that showed a note, about that note, and only
// actions the note offered, are passed on: any other client on the bus can send the same signals,
// and any other client can become the service later. When the service's name changes hands,
// every note shown before is forgotten.
class DBusNotifications final : public DesktopNotifications {
    Q_OBJECT

public:
    explicit DBusNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);
    ~DBusNotifications() override;

    void show(const Note& note) override;

private slots:
    void invoked(uint id, const QString& key, const QDBusMessage& message);
    void tokenSent(uint id, const QString& token, const QDBusMessage& message);
    void closed(uint id, uint reason, const QDBusMessage& message);

private:
    struct Shown {
        // The unique bus name of the service that showed it.
        QString service;
        QStringList keys;
        // Sent by the service just before the action it belongs to.
        QString token;
    };

    void shown(uint id, const QString& service, QStringList keys);
    void forget(uint id);
    // The note `id` as shown by the sender of `message`; null for anyone else's.
    [[nodiscard]] Shown* shownBy(uint id, const QDBusMessage& message);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_owner = nullptr;
    QHash<uint, Shown> m_shown;
    // The ids, oldest first.
    QList<uint> m_order;
};
