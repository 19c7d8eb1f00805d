#pragma once

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QStringList>

// Notes through the freedesktop notification service (org.freedesktop.Notifications) on the
// session bus. Only the service's own signals about notes this object showed, and only actions
// these notes offered, are passed on: any other client on the bus can send the same signals.
class DBusNotifications final : public DesktopNotifications {
    Q_OBJECT

public:
    explicit DBusNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);

    void show(const Note& note) override;

private slots:
    void invoked(uint id, const QString& key);
    void closed(uint id, uint reason);

private:
    void shown(uint id, QStringList keys);

    QDBusConnection m_bus;
    // The action keys of each note the service still shows, by its id, oldest first.
    QHash<uint, QStringList> m_keys;
    QList<uint> m_order;
};
