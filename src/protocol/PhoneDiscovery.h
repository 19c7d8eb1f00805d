#pragma once

#include "protocol/DiscoveryBackend.h"
#include "protocol/Phone.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

// Finds phones that share on the local network through the platform's DNS-SD backend and
// emits the whole sorted list on every change. Everything runs on the main thread.
class PhoneDiscovery : public QObject, public DiscoverySink {
    Q_OBJECT
public:
    explicit PhoneDiscovery(std::unique_ptr<DiscoveryBackend> backend, QObject* parent = nullptr);
    ~PhoneDiscovery() override;

    void start();
    void stop();

    // The backend's four entry points.
    void serviceFound(ServiceHandle handle, const ServiceName& service) override;
    void serviceRemoved(const ServiceName& service) override;
    void searchNotStarted() override;
    void addressResolved(ServiceHandle handle, const std::optional<QString>& host, qint64 port,
                         const std::optional<QByteArray>& txt) override;

signals:
    void changed(const QList<Phone>& phones);
    // The search could not start or broke off; `text` is the window's message.
    void failed(const QString& text);

private:
    void publish();

    std::unique_ptr<DiscoveryBackend> m_backend;
    QList<std::pair<ServiceHandle, ServiceName>> m_services;
    QHash<ServiceHandle, Phone> m_resolved;
};
