#pragma once

#include "platform/dnssd/DnssdOperation.h"
#include "protocol/DiscoveryBackend.h"

#include <dns_sd.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <unordered_map>

// DNS-SD through the dns_sd C API: mDNSResponder on macOS, Avahi's compatibility library where it
// stands in for it. Every callback arrives on the Qt event loop of the thread that created the
// backend. When the daemon goes away the search is reported as failed, the services it had found
// are removed, and browsing starts again by itself once the daemon answers.
class DnssdDiscoveryBackend final : public DiscoveryBackend {
public:
    DnssdDiscoveryBackend();
    ~DnssdDiscoveryBackend() override;

    void startBrowsing(DiscoverySink& sink, const QString& type, const QString& domain) override;
    void resolve(ServiceHandle handle, int timeoutMs) override;
    void stopHandle(ServiceHandle handle) override;
    void stopResolving(ServiceHandle handle) override;
    void stopBrowsing() override;

private:
    // Where the browser saw one service: the daemon reports a service once per interface.
    struct Found {
        uint32_t interface;
        QByteArray name;
        QByteArray type;
        QByteArray domain;
    };
    struct Resolution {
        DnssdDiscoveryBackend* owner;
        ServiceHandle handle;
        std::unique_ptr<DnssdOperation> operation;
        QTimer* timeout = nullptr;
    };

    static void DNSSD_API onBrowse(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface,
                                   DNSServiceErrorType error, const char* name, const char* type,
                                   const char* domain, void* context);
    static void DNSSD_API onResolve(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface,
                                    DNSServiceErrorType error, const char* fullName,
                                    const char* host, uint16_t port, uint16_t txtLength,
                                    const unsigned char* txt, void* context);

    void browse();
    void browsingLost(DNSServiceErrorType error);
    void reportFailure();
    void reportResolutionFailed(ServiceHandle handle);
    // Ends a resolution that failed or timed out, and tells the sink.
    void resolutionEnded(ServiceHandle handle);
    void endResolution(ServiceHandle handle);

    // Gives queued calls and timers a lifetime: they end with the backend.
    QObject m_context;
    QTimer m_retry;
    int m_retryDelayMs = 0;
    QByteArray m_type;
    QByteArray m_domain;
    std::unique_ptr<DnssdOperation> m_browse;
    DiscoverySink* m_sink = nullptr;
    // Counts starts and stops, so that a queued failure of an earlier search is dropped.
    quint64 m_search = 0;
    bool m_failureReported = false;
    ServiceHandle m_lastHandle = 0;
    std::unordered_map<ServiceHandle, Found> m_found;
    std::unordered_map<ServiceHandle, std::unique_ptr<Resolution>> m_resolutions;
};
