#include "platform/avahi/AvahiDiscoveryBackend.h"

#include "protocol/Log.h"

#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <QHostAddress>
#include <algorithm>

namespace {

// The TXT record back in its wire form: length-prefixed strings in the advertised order. A list
// that avahi-client hands to a resolver callback runs in wire order (avahi_string_list_serialize
// would write it backwards, as avahi-browse prints it).
QByteArray serialize(AvahiStringList* txt) {
    QByteArray data;
    for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
        const auto size = qsizetype(std::min<size_t>(avahi_string_list_get_size(item), 255));
        data.append(char(size));
        data.append(reinterpret_cast<const char*>(avahi_string_list_get_text(item)), size);
    }
    return data;
}

// The resolved address as an IP literal; an IPv6 link-local one carries its interface, without
// which it names no host.
std::optional<QString> addressText(const AvahiAddress* address, AvahiIfIndex interface) {
    if (!address)
        return std::nullopt;
    char text[AVAHI_ADDRESS_STR_MAX];
    if (!avahi_address_snprint(text, sizeof text, address))
        return std::nullopt;
    QHostAddress parsed(QString::fromLatin1(text));
    if (parsed.isNull())
        return std::nullopt;
    if (parsed.protocol() == QAbstractSocket::IPv6Protocol && parsed.isLinkLocal() && interface > 0)
        parsed.setScopeId(QString::number(interface));
    return parsed.toString();
}

QString clientError(AvahiClient* client) {
    return QString::fromUtf8(avahi_strerror(avahi_client_errno(client)));
}

} // namespace

class AvahiDiscoveryBackend::Browser final : public Operation {
public:
    explicit Browser(AvahiServiceBrowser* browser) : m_browser(browser) {}
    ~Browser() override {
        if (const int error = avahi_service_browser_free(m_browser); error < 0)
            qCWarning(lcDiscovery) << "Avahi: could not free the browser:" << avahi_strerror(error);
    }

private:
    AvahiServiceBrowser* m_browser;
};

class AvahiDiscoveryBackend::Resolver final : public Operation {
public:
    Resolver(AvahiDiscoveryBackend* owner, ServiceHandle handle) : owner(owner), handle(handle) {}
    ~Resolver() override {
        if (!resolver)
            return;
        // Freeing from inside the resolver's own callback is allowed by Avahi.
        if (const int error = avahi_service_resolver_free(resolver); error < 0)
            qCWarning(lcDiscovery) << "Avahi: could not free a resolver:" << avahi_strerror(error);
    }

    AvahiDiscoveryBackend* const owner;
    const ServiceHandle handle;
    AvahiServiceResolver* resolver = nullptr;
};

AvahiDiscoveryBackend::AvahiDiscoveryBackend() : DiscoveryBookkeeping("Avahi:") {}

AvahiDiscoveryBackend::~AvahiDiscoveryBackend() {
    stopBrowsing();
    freeClient();
}

std::unique_ptr<DiscoveryBookkeeping::Operation>
AvahiDiscoveryBackend::browse(const QByteArray& type, const QByteArray& domain, QString& why) {
    // A client that failed never recovers; nothing runs on it any more.
    if (m_clientState == AVAHI_CLIENT_FAILURE)
        freeClient();
    if (!m_client) {
        int error = 0;
        // AVAHI_CLIENT_NO_FAIL: a missing daemon is waited for (CONNECTING), and the client says
        // when it answers. The state callback runs inside avahi_client_new and sets m_client.
        AvahiClient* client =
            avahi_client_new(m_poll.api(), AVAHI_CLIENT_NO_FAIL, &onClientState, this, &error);
        if (!client) {
            // Without a system bus no client can be made at all; the bus may come later.
            why = QStringLiteral("no client: ") + QString::fromUtf8(avahi_strerror(error));
            return nullptr;
        }
        m_client = client;
        m_clientState = avahi_client_get_state(client);
    }
    if (m_clientState == AVAHI_CLIENT_CONNECTING || m_clientState == AVAHI_CLIENT_FAILURE) {
        why = QStringLiteral("the daemon does not answer");
        return nullptr;
    }
    AvahiServiceBrowser* browser =
        avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.constData(),
                                  domain.constData(), AvahiLookupFlags(0), &onBrowse, this);
    if (!browser) {
        why = QStringLiteral("no browser: ") + clientError(m_client);
        return nullptr;
    }
    return std::make_unique<Browser>(browser);
}

std::unique_ptr<DiscoveryBookkeeping::Operation>
AvahiDiscoveryBackend::startResolving(ServiceHandle handle, const Sighting& service, QString& why) {
    auto resolver = std::make_unique<Resolver>(this, handle);
    const auto protocol = AvahiProtocol(service.protocol);
    resolver->resolver = avahi_service_resolver_new(
        m_client, AvahiIfIndex(service.interface), protocol, service.name.constData(),
        service.type.constData(), service.domain.constData(), protocol, AvahiLookupFlags(0),
        &onResolve, resolver.get());
    if (!resolver->resolver) {
        why = clientError(m_client);
        return nullptr;
    }
    return resolver;
}

void AvahiDiscoveryBackend::freeClient() {
    if (!m_client)
        return;
    avahi_client_free(m_client);
    m_client = nullptr;
    m_clientState = AVAHI_CLIENT_CONNECTING;
}

void AvahiDiscoveryBackend::onClientState(AvahiClient* client, AvahiClientState state,
                                          void* userdata) {
    auto* self = static_cast<AvahiDiscoveryBackend*>(userdata);
    // The first call comes from inside avahi_client_new, before it returned the client.
    self->m_client = client;
    self->m_clientState = state;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        // The daemon answers (again). Not from inside the client's own callback.
        self->later([self] { self->browseNow(); });
        break;
    case AVAHI_CLIENT_CONNECTING:
        // No daemon (yet): the client waits for it to appear on the bus.
        break;
    case AVAHI_CLIENT_FAILURE: {
        // The daemon went away, or the bus did. The client cannot be freed inside its own
        // callback; the next browse makes a new one, which waits for the daemon.
        const QString why = QStringLiteral("the daemon went away: ") + clientError(client);
        self->later([self, client, why] {
            if (self->m_client == client && self->m_clientState == AVAHI_CLIENT_FAILURE)
                self->lost(why);
        });
        break;
    }
    }
}

void AvahiDiscoveryBackend::onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                                     AvahiProtocol protocol, AvahiBrowserEvent event,
                                     const char* name, const char* type, const char* domain,
                                     AvahiLookupResultFlags, void* userdata) {
    auto* self = static_cast<AvahiDiscoveryBackend*>(userdata);
    switch (event) {
    case AVAHI_BROWSER_NEW:
        self->found({interface, protocol, name, type, domain});
        break;
    case AVAHI_BROWSER_REMOVE:
        self->removed({interface, protocol, name, type, domain});
        break;
    case AVAHI_BROWSER_FAILURE: {
        // Not freed inside its own callback.
        const QString why = QStringLiteral("the browser failed: ") +
                            clientError(avahi_service_browser_get_client(browser));
        self->later([self, why] { self->lost(why); });
        break;
    }
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
}

void AvahiDiscoveryBackend::onResolve(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                                      AvahiProtocol, AvahiResolverEvent event, const char*,
                                      const char*, const char*, const char* hostName,
                                      const AvahiAddress* address, uint16_t port,
                                      AvahiStringList* txt, AvahiLookupResultFlags,
                                      void* userdata) {
    const auto* resolution = static_cast<const Resolver*>(userdata);
    if (event != AVAHI_RESOLVER_FOUND) {
        // Failed, timed out, or a record it followed went away for good.
        resolution->owner->resolutionFailed(
            resolution->handle, clientError(avahi_service_resolver_get_client(resolver)));
        return;
    }
    // Avahi hands an empty TXT record over as no list at all.
    const std::optional<QByteArray> data =
        txt ? std::optional(serialize(txt)) : std::optional<QByteArray>();
    const std::optional<QString> host =
        hostName ? std::optional(QString::fromUtf8(hostName)) : std::optional<QString>();
    resolution->owner->resolved(resolution->handle, host, addressText(address, interface),
                                qint64(port), data);
}
