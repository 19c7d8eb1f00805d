#pragma once

#include "protocol/DiscoveryBackend.h"
#include "protocol/Phone.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>

// Finds phones that share on the local network through the platform's DNS-SD backend and
// emits the whole sorted list on every change. Everything runs on the main thread.
class PhoneDiscovery : public QObject, public DiscoverySink {
    Q_OBJECT
public:
    // Services resolved and followed at once, so that a flood of advertisements costs bounded
    // memory and work per change. A service found while all places are taken takes the place of
    // one whose resolution gave up; otherwise it waits, and waiting services are resolved, oldest
    // first, as places free up.
    static constexpr int maxServices = 256;
    // Services that wait. Past this the oldest is dropped, and once every other waiting service
    // has had its place the search starts over, so the platform reports the dropped ones again.
    static constexpr int maxWaiting = 4096;
    // A resolution that fails is tried again this many times, each after a longer pause; a usable
    // answer resets the count.
    static constexpr int maxRetries = 3;
    static constexpr int retryDelayMs = 500;
    static constexpr int resolveTimeoutMs = 10'000;
    // A search starts over once removals have been quiet this long; the phones it listed stay
    // listed for `resolveTimeoutMs` unless the new search finds them first.
    static constexpr int restartDelayMs = 1000;
    // Places freed by removals are taken up this long after the first of them.
    static constexpr int fillDelayMs = 200;

    explicit PhoneDiscovery(std::unique_ptr<DiscoveryBackend> backend, QObject* parent = nullptr);
    ~PhoneDiscovery() override;

    void start();
    void stop();

    // Phones the program reached by their address (a unicast answer of their responder), listed
    // beside the services found under the same rules: one per id and identity, rivals marked.
    // A service found of the same identity takes its place in the list.
    void setReached(const QList<Phone>& phones);
    // Whether a service found by browsing ever resolved to a phone of this id: one that answers
    // by address but was never heard this way suggests a network that drops multicast.
    [[nodiscard]] bool heard(const QString& phoneId) const;

    // The backend's entry points.
    void serviceFound(ServiceHandle handle, const ServiceName& service) override;
    void serviceRemoved(ServiceHandle handle) override;
    void searchNotStarted() override;
    void searchResumed() override;
    void addressResolved(ServiceHandle handle, const std::optional<QString>& host,
                         const std::optional<QString>& address, qint64 port,
                         const std::optional<QByteArray>& txt) override;
    // A resolution that carried no address: connections ask the system's resolver for `host`.
    void addressResolved(ServiceHandle handle, const std::optional<QString>& host, qint64 port,
                         const std::optional<QByteArray>& txt) {
        addressResolved(handle, host, std::nullopt, port, txt);
    }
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
        // Resolved now; otherwise it waits.
        bool followed = false;
        // Its resolution ended without an answer and is not tried again.
        bool gaveUp = false;
        // Another identity claimed its id while it was live.
        bool contested = false;
    };

    void follow(ServiceHandle handle);
    // Stops resolving the service and queues it.
    void park(ServiceHandle handle);
    // Frees the place of the oldest followed service that gave up; false when there is none.
    bool freeAPlace();
    void fillPlaces();
    void forget(ServiceHandle handle);
    void restartWhenMissed();
    void restartSearch();
    void publish();
    void forgetAll();

    std::unique_ptr<DiscoveryBackend> m_backend;
    QHash<ServiceHandle, Service> m_services;
    // Found order to handle of the followed services: each change costs a lookup, not a walk.
    std::map<quint64, ServiceHandle> m_followed;
    // Queue order to handle of the waiting services: not yet tried, and those whose resolution
    // gave up, which only a free place takes up again.
    std::map<quint64, ServiceHandle> m_waiting;
    std::map<quint64, ServiceHandle> m_tried;
    QHash<ServiceHandle, quint64> m_queuedAt;
    quint64 m_found = 0;
    quint64 m_queued = 0;
    bool m_browsing = false;
    // A waiting service was dropped: only a new search reports it again.
    bool m_missed = false;
    // What the search listed before it started over, until found again or its time is up.
    QList<Phone> m_carried;
    QList<Phone> m_reached;
    // Ids (NFC) of the phones services resolved to.
    QSet<QString> m_heard;
    QList<Phone> m_listed;
    QTimer m_restart;
    QTimer m_fill;
    QTimer m_carry;
};
