#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A notification service (org.freedesktop.Notifications) on a bus of the test's choice: it
// records every note asked of it and sends the signals a desktop sends when the user acts.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Note {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions; // key, label, key, label…
        QVariantMap hints;
    };

    // Serves on its own connection to the bus at `address`; `name` names that connection.
    FakeNotificationService(const QString& address, const QString& name);
    ~FakeNotificationService() override;

    // Whether the bus gave it the service's name.
    [[nodiscard]] bool serving() const { return m_serving; }
    [[nodiscard]] const QList<Note>& notes() const { return m_notes; }

    // The user chose the action `key` of note `id`; with a token, the service first hands over
    // the activation token for it, as desktops do.
    void invoke(uint id, const QString& key, const QString& activationToken = {});
    // Gives up the service's name, as a service does when it ends or another replaces it.
    void releaseName();
    // The same signal, sent from another client of the bus that does not own the service's name.
    static void invokeFrom(QDBusConnection sender, uint id, const QString& key,
                           const QString& activationToken = {});

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
    void CloseNotification(uint id);

private:
    QString m_name;
    QDBusConnection m_bus;
    bool m_serving = false;
    QList<Note> m_notes;
    uint m_nextId = 1;
};
