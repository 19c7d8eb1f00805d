#pragma once

#include "protocol/DiscoveryBackend.h"
#include "protocol/Phone.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

// Finds phones that share on the local network and hands the whole sorted list to `changed` on
// every change. Everything runs on the main thread.
class PhoneDiscovery : public QObject {
    Q_OBJECT
public:
    // The instance name, type and domain of an advertised service.
    struct ServiceName {
        QString name;
        QString type;
        QString domain;
        friend bool operator==(const ServiceName&, const ServiceName&) = default;
    };

    // Uses the platform's DNS-SD backend (Avahi on Linux).
    explicit PhoneDiscovery(QObject* parent = nullptr);
    explicit PhoneDiscovery(std::unique_ptr<DiscoveryBackend> backend, QObject* parent = nullptr);
    ~PhoneDiscovery() override;

    std::function<void(const QList<Phone>&)> changed;
    std::function<void(const QString&)> failed;

    void start();
    void stop();

    // The backend's four entry points.
    void serviceFound(ServiceHandle handle, const ServiceName& service);
    void serviceRemoved(const ServiceName& service);
    void searchNotStarted();
    // `txt` is the raw TXT record data (length-prefixed strings); absent when the platform gave
    // none. `host` is absent when the resolution carried no host name.
    void addressResolved(ServiceHandle handle, const std::optional<QString>& host, qint64 port,
                         const std::optional<QByteArray>& txt);

private:
    void publish();

    std::unique_ptr<DiscoveryBackend> m_backend;
    QList<std::pair<ServiceHandle, ServiceName>> m_services;
    QHash<ServiceHandle, Phone> m_resolved;
};
