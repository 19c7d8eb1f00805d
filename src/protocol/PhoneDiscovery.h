#pragma once

#include "protocol/DiscoveryBackend.h"
#include "protocol/Phone.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <map>
#include <memory>
#include <optional>

// Finds phones that share on the local network through the platform's DNS-SD backend and
// emits the whole sorted list on every change. Everything runs on the main thread.
class PhoneDiscovery : public QObject, public DiscoverySink {
    Q_OBJECT
public:
    // Services followed at once; later ones are ignored until some are removed, so a flood of
    // advertisements costs bounded memory and work per change.
    static constexpr int maxServices = 256;
    // A resolution that fails is tried again this many times, each after a longer pause; a usable
    // answer resets the count.
    static constexpr int maxRetries = 3;
    static constexpr int retryDelayMs = 500;

    explicit PhoneDiscovery(std::unique_ptr<DiscoveryBackend> backend, QObject* parent = nullptr);
    ~PhoneDiscovery() override;

    void start();
    void stop();

    // The backend's entry points.
    void serviceFound(ServiceHandle handle, const ServiceName& service) override;
    void serviceRemoved(const ServiceName& service) override;
    void searchNotStarted() override;
    void searchResumed() override;
    void addressResolved(ServiceHandle handle, const std::optional<QString>& host, qint64 port,
                         const std::optional<QByteArray>& txt) override;
    void resolutionFailed(ServiceHandle handle) override;

signals:
    void changed(const QList<Phone>& phones);
    // The search could not start or broke off; `text` is the window's message.
    void failed(const QString& text);
    // The search runs again after a failure.
    void resumed();

private:
    struct Service {
        ServiceName name;
        // When it was found, for the stable order of the list.
        quint64 order = 0;
        std::optional<Phone> phone;
        int failures = 0;
    };

    void publish();
    void forgetAll();
    [[nodiscard]] static QString key(const ServiceName& name);

    std::unique_ptr<DiscoveryBackend> m_backend;
    QHash<ServiceHandle, Service> m_services;
    // Found order to handle, and name to handles: each change costs a lookup, not a walk.
    std::map<quint64, ServiceHandle> m_order;
    QMultiHash<QString, ServiceHandle> m_byName;
    quint64 m_found = 0;
};
