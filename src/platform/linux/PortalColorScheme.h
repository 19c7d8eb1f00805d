#pragma once

#include "platform/ColorScheme.h"

#include <QDBusConnection>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
class QDBusVariant;

// The desktop portal's "color-scheme" (namespace org.freedesktop.appearance) on `bus`: read once
// the portal is there (ReadOne, or Read on portals older than it), then followed through
// SettingChanged. A portal that leaves takes its preference with it; one that comes later is read
// then.
class PortalColorScheme final : public ColorScheme {
    Q_OBJECT

public:
    explicit PortalColorScheme(QDBusConnection bus = QDBusConnection::sessionBus());

    [[nodiscard]] Preference preference() const override { return m_preference; }

private slots:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method);
    void answered(QDBusPendingCallWatcher* call, const QString& method);
    void take(Preference preference);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_owner = nullptr;
    Preference m_preference = Preference::none;
    // Counts the reads, so an answer to one that a newer read or a signal replaced is dropped.
    quint64 m_generation = 0;
};
