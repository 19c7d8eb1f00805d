#pragma once

#include "platform/DiscoveryBookkeeping.h"
#include "platform/avahi/AvahiQtPoll.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <QByteArray>
#include <QString>
#include <memory>

// DNS-SD through the Avahi daemon, with Avahi's callbacks delivered on the Qt event loop of the
// thread that created the backend. The client waits for a daemon that is missing or went away,
// and browsing starts as soon as it answers.
class AvahiDiscoveryBackend final : public DiscoveryBookkeeping {
public:
    AvahiDiscoveryBackend();
    ~AvahiDiscoveryBackend() override;

private:
    class Browser;
    class Resolver;

    std::unique_ptr<Operation> browse(const QByteArray& type, const QByteArray& domain,
                                      QString& why) override;
    std::unique_ptr<Operation> startResolving(ServiceHandle handle, const Sighting& service,
                                              QString& why) override;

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

    void freeClient();

    // Declared first so that it is destroyed last: every Avahi object runs on it.
    AvahiQtPoll m_poll;
    AvahiClient* m_client = nullptr;
    AvahiClientState m_clientState = AVAHI_CLIENT_CONNECTING;
};
