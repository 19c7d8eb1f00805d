#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Identifies one service handle the platform reported (a service found twice has two handles).
using ServiceHandle = quint64;

// Where a backend reports what it finds, always on the main thread.
class DiscoverySink {
public:
    // The instance name, type and domain of an advertised service.
    struct ServiceName {
        QString name;
        QString type;
        QString domain;
        friend bool operator==(const ServiceName&, const ServiceName&) = default;
    };

    virtual void serviceFound(ServiceHandle handle, const ServiceName& service) = 0;
    // The platform no longer sees the service where `handle` saw it (one interface, and with
    // Avahi one protocol). Its other handles stay: a phone still announced on another interface
    // or protocol stays listed until the last of them goes.
    virtual void serviceRemoved(ServiceHandle handle) = 0;
    // The search could not start, or broke off because the platform's discovery service went
    // away. Every handle reported so far is void, and no removal comes for the services found
    // before. Told once until searchResumed; the backend keeps trying by itself and calls
    // searchResumed once it browses again.
    virtual void searchNotStarted() = 0;
    // Browsing runs again after searchNotStarted; services are reported afresh.
    virtual void searchResumed() = 0;
    // `txt` is the raw TXT record data (length-prefixed strings); absent when the platform gave
    // none. `host` is absent when the resolution carried no host name; `address` (an IP literal)
    // when it carried no address.
    virtual void addressResolved(ServiceHandle handle, const std::optional<QString>& host,
                                 const std::optional<QString>& address, qint64 port,
                                 const std::optional<QByteArray>& txt) = 0;
    // The resolution of `handle` ended without an answer: it failed, timed out, could not start,
    // or the record it followed went away. The handle stays valid for another resolve.
    virtual void resolutionFailed(ServiceHandle handle) = 0;

protected:
    ~DiscoverySink() = default;
};

// The platform's DNS-SD browser behind a small seam: the Avahi backend (Linux) or the dns_sd one
// (macOS; tested on Linux through Avahi's compatibility library), both on the platform layer's
// DiscoveryBookkeeping, and fakes in tests. The platform layer makes the one the build chose
// (makeDiscoveryBackend).
class DiscoveryBackend {
public:
    virtual ~DiscoveryBackend() = default;

    // Browse `type` in `domain`; results arrive through `sink`'s entry points.
    virtual void startBrowsing(DiscoverySink& sink, const QString& type, const QString& domain) = 0;
    // Resolve one found service; results arrive as addressResolved. `timeoutMs` bounds the wait
    // for the first answer; after it the resolution goes on reporting changes of the service
    // (a new TXT record, port or host) until the handle is stopped.
    virtual void resolve(ServiceHandle handle, int timeoutMs) = 0;
    // Stop one handle (ends a resolution still running).
    virtual void stopHandle(ServiceHandle handle) = 0;
    // End the resolution of `handle`, if one runs, and keep the handle for a later resolve: the
    // platform does not report a service again while it stays.
    virtual void stopResolving(ServiceHandle handle) = 0;
    // Stop browsing and every handle.
    virtual void stopBrowsing() = 0;
};
