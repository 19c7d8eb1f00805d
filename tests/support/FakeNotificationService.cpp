/*
 * Plays the desktop's notification service on the bus at a given address, recording the notes it
 * is asked to show and sending the signals that a real service sends. Notify calls from the bus
 * fill m_notes; invoke and CloseNotification answer over the service's own connection, while
 * invokeFrom can send the same signals from any other client.
 */
#include "support/FakeNotificationService.h"

#include <QDBusMessage>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

FakeNotificationService::FakeNotificationService(const QString& address, const QString& name)
    : m_name(name), m_bus(QDBusConnection::connectToBus(address, name)) {
    // The object is exported before the name is claimed, so whoever finds the service can already
    // call it. The first step that fails skips the rest and leaves m_serving false.
    m_serving = m_bus.isConnected() &&
                m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                m_bus.registerService(kService);
}

FakeNotificationService::~FakeNotificationService() {
    m_bus.unregisterObject(kPath);
    m_bus.unregisterService(kService);
    QDBusConnection::disconnectFromBus(m_name);
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString&,
                                     const QString& summary, const QString& body,
                                     const QStringList& actions, const QVariantMap& hints, int) {
    // A replaced note keeps its id but is still appended, so m_notes holds one entry per call, not
    // per visible note.
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    m_notes.append({id, appName, summary, body, actions, hints});
    return id;
}

QStringList FakeNotificationService::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}

void FakeNotificationService::CloseNotification(uint id) {
    QDBusMessage closed =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    // Both values must be unsigned, as a plain 3 would change the signal's signature.
    closed << id << uint(3);
    m_bus.send(closed);
}

void FakeNotificationService::invoke(uint id, const QString& key, const QString& activationToken) {
    invokeFrom(m_bus, id, key, activationToken);
}

void FakeNotificationService::releaseName() {
    m_bus.unregisterService(kService);
    // The connection and the object stay, so invoke can still send signals, now as a former owner.
    m_serving = false;
}

void FakeNotificationService::invokeFrom(QDBusConnection sender, uint id, const QString& key,
                                         const QString& activationToken) {
    // Sent first: the bus keeps one sender's order, so the token arrives before its action.
    if (!activationToken.isEmpty()) {
        QDBusMessage token =
            QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActivationToken"));
        token << id << activationToken;
        sender.send(token);
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << key;
    sender.send(signal);
}
