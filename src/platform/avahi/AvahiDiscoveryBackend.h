#pragma once

#include "platform/avahi/AvahiQtPoll.h"
#include "protocol/DiscoveryBackend.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <unordered_map>

class QTimer;

// DNS-SD through the Avahi daemon, with Avahi's callbacks delivered on the Qt event loop of the
// thread that created the backend.
class AvahiDiscoveryBackend final : public DiscoveryBackend {
public:
    AvahiDiscoveryBackend();
    ~AvahiDiscoveryBackend() override;

    void startBrowsing(DiscoverySink& sink, const QString& type, const QString& domain) override;
    void resolve(ServiceHandle handle, int timeoutMs) override;
    void stopHandle(ServiceHandle handle) override;
    void stopResolving(ServiceHandle handle) override;
    void stopBrowsing() override;

private:
    // Where the browser saw one service: Avahi reports a service once per interface and protocol.
    struct Found {
        AvahiIfIndex interface;
        AvahiProtocol protocol;
        QByteArray name;
        QByteArray type;
        QByteArray domain;
    };
    struct Resolution {
        AvahiDiscoveryBackend* owner;
        ServiceHandle handle;
        AvahiServiceResolver* resolver = nullptr;
        QTimer* timeout = nullptr;
    };

    static void onClientState(AvahiClient* client, AvahiClientState state, void* userdata);
    static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                         AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                         const char* type, const char* domain, AvahiLookupResultFlags flags,
                         void* userdata);
    static void onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                          AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                          const char* type, const char* domain, const char* hostName,
                          const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                          AvahiLookupResultFlags flags, void* userdata);

    // Makes the client if there is none; without a system bus it tries again later.
    void connectClient();
    // Browses once the daemon answers and the search is wanted.
    void browseIfReady();
    // The daemon is gone (or never came): forgets what it reported and makes a new client that
    // waits for the daemon.
    void reconnect();
    void dropSearch();
    void reportFailure();
    void reportResolutionFailed(ServiceHandle handle);
    void endResolution(ServiceHandle handle);
    void freeClient();

    // Declared first so that it is destroyed last: every Avahi object runs on it.
    AvahiQtPoll m_poll;
    // Gives queued calls a lifetime: they are dropped once the backend is gone.
    QObject m_context;
    AvahiClient* m_client = nullptr;
    AvahiClientState m_clientState = AVAHI_CLIENT_CONNECTING;
    // Tries the client again while the system bus cannot be reached.
    QTimer* m_retry = nullptr;
    AvahiServiceBrowser* m_browser = nullptr;
    DiscoverySink* m_sink = nullptr;
    QByteArray m_type;
    QByteArray m_domain;
    // Counts starts, stops and losses, so that a queued call of an earlier search is dropped.
    quint64 m_search = 0;
    // A failure was reported and no resumption since.
    bool m_failureReported = false;
    ServiceHandle m_lastHandle = 0;
    std::unordered_map<ServiceHandle, Found> m_found;
    std::unordered_map<ServiceHandle, std::unique_ptr<Resolution>> m_resolutions;
};
