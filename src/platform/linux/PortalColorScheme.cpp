/*
 * Keeps the desktop's dark or light preference by asking the settings portal over D-Bus without
 * blocking. A read goes out at construction and again when the portal's bus name gains an owner;
 * change signals cover the time between. Both ways unwrap the value with preferenceOf and end in
 * take, which stores it and tells listeners. Signals and owner changes raise a generation counter,
 * so a slow answer to an earlier read cannot overwrite a newer value.
 */
#include "platform/linux/PortalColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Read answers a variant inside a variant, ReadOne the variant alone; 1 prefers dark, 2 light, 0
// and anything else states no preference.
ColorScheme::Preference preferenceOf(QVariant value) {
    // Each turn peels off one variant: two turns for a Read answer, one for ReadOne, none for a
    // signal, whose slot has already unwrapped it. A value nested deeper than four fails the type
    // test below and counts as none.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<uint>())
        return ColorScheme::Preference::none;
    switch (value.toUInt()) {
    case 1:
        return ColorScheme::Preference::dark;
    case 2:
        return ColorScheme::Preference::light;
    default:
        return ColorScheme::Preference::none;
    }
}

} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection bus) : m_bus(std::move(bus)) {
    // Without a bus nothing is watched or read, and the preference stays none.
    if (!m_bus.isConnected())
        return;
    // The slot is found by its types' names, which Qt knows only once each type is registered.
    qRegisterMetaType<QDBusVariant>();
    // The match names the service: only its owner's signals arrive, whoever else sends them.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(settingChanged(QString, QString, QDBusVariant)));
    m_owner =
        new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // Raised before read, which captures the current number: answers from the previous
                // owner no longer match, the new read's answer does.
                ++m_generation;
                if (owner.isEmpty())
                    take(Preference::none);
                else
                    read(QStringLiteral("ReadOne"));
            });
    read(QStringLiteral("ReadOne"));
}

void PortalColorScheme::read(const QString& method) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message << kNamespace << kKey;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, method, generation = m_generation](QDBusPendingCallWatcher* finished) {
                // Deleted whether or not its answer still counts, and later, because the watcher
                // is emitting this very signal.
                finished->deleteLater();
                if (generation == m_generation)
                    answered(finished, method);
            });
}

void PortalColorScheme::answered(QDBusPendingCallWatcher* call, const QString& method) {
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError()) {
        // Portals before ReadOne have Read alone.
        if (method == QStringLiteral("ReadOne") &&
            reply.error().type() == QDBusError::UnknownMethod)
            read(QStringLiteral("Read"));
        // Any other error leaves the preference as it was; a failing Read ends here too, so the
        // fallback is tried once.
        return;
    }
    take(preferenceOf(reply.argumentAt(0)));
}

void PortalColorScheme::settingChanged(const QString& space, const QString& key,
                                       const QDBusVariant& value) {
    if (space != kNamespace || key != kKey)
        return;
    // Newer than any read still on its way.
    ++m_generation;
    take(preferenceOf(value.variant()));
}

void PortalColorScheme::take(Preference preference) {
    if (preference == m_preference)
        return;
    // Stored before the signal, so a listener that calls preference() gets the new value.
    m_preference = preference;
    emit preferenceChanged();
}
