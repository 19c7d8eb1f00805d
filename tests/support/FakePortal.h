#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

// The desktop portal's Settings interface with one setting, the colour scheme (0 no preference,
// 1 dark, 2 light), served on a bus of the caller's choice. An old one has Read alone, whose
// answer wraps the value in a second variant.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0;
    bool old = false;
    // Reads answered or refused so far.
    int reads = 0;

    // Takes the portal's name and object on `bus`; false when either is taken.
    bool start(QDBusConnection& bus);
    void stop(QDBusConnection& bus);
    // Sets the scheme and says so as the portal does, from `bus` (another client's, to imitate).
    bool change(uint value, QDBusConnection& bus);

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& space, const QString& key);
    QDBusVariant Read(const QString& space, const QString& key);

private:
    bool known(const QString& space, const QString& key);
};
