#include "platform/avahi/AvahiDiscoveryBackend.h"

#include "platform/Log.h"
#include "protocol/Log.h"

#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <QTimer>
#include <algorithm>

namespace {

// Avahi names types and domains without the final dot ("_orrila._tcp", "local"); discovery uses
// the fully qualified forms ("_orrila._tcp.", "local.").
QByteArray toAvahi(const QString& name) {
    QByteArray bytes = name.toUtf8();
    if (bytes.endsWith('.'))
        bytes.chop(1);
    return bytes;
}

QString fromAvahi(const char* name) {
    QString text = QString::fromUtf8(name);
    if (!text.endsWith(u'.'))
        text.append(u'.');
    return text;
}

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

// Without a system bus no client can be made at all; the bus may come later.
constexpr int clientRetryMs = 5000;

} // namespace

AvahiDiscoveryBackend::AvahiDiscoveryBackend() {
    m_retry = new QTimer(&m_context);
    m_retry->setSingleShot(true);
    m_retry->setInterval(clientRetryMs);
    QObject::connect(m_retry, &QTimer::timeout, &m_context, [this] {
        connectClient();
        browseIfReady();
    });
}

AvahiDiscoveryBackend::~AvahiDiscoveryBackend() {
    stopBrowsing();
    freeClient();
}

void AvahiDiscoveryBackend::startBrowsing(DiscoverySink& sink, const QString& type,
                                          const QString& domain) {
    stopBrowsing();
    m_sink = &sink;
    m_type = toAvahi(type);
    m_domain = toAvahi(domain);
    // AVAHI_CLIENT_NO_FAIL: a missing daemon is reported (CONNECTING) and then waited for, so
    // that browsing starts by itself when it appears.
    connectClient();
    browseIfReady();
}

void AvahiDiscoveryBackend::connectClient() {
    if (m_client)
        return;
    int error = 0;
    // The state callback runs inside avahi_client_new and sets m_client and m_clientState.
    AvahiClient* client =
        avahi_client_new(m_poll.api(), AVAHI_CLIENT_NO_FAIL, &onClientState, this, &error);
    if (!client) {
        qCDebug(lcDiscovery) << "Avahi: no client:" << avahi_strerror(error);
        reportFailure();
        m_retry->start();
        return;
    }
    m_client = client;
    m_clientState = avahi_client_get_state(client);
}

void AvahiDiscoveryBackend::browseIfReady() {
    if (!m_sink || m_browser || !m_client)
        return;
    if (m_clientState == AVAHI_CLIENT_CONNECTING || m_clientState == AVAHI_CLIENT_FAILURE) {
        reportFailure();
        return;
    }
    if (m_failureReported) {
        m_failureReported = false;
        qCDebug(lcDiscovery) << "Avahi: browsing again";
        m_sink->searchResumed();
    }
    m_browser =
        avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, m_type.constData(),
                                  m_domain.constData(), AvahiLookupFlags(0), &onBrowse, this);
    if (!m_browser) {
        qCDebug(lcDiscovery) << "Avahi: no browser:"
                             << avahi_strerror(avahi_client_errno(m_client));
        reportFailure();
    }
}

void AvahiDiscoveryBackend::resolve(ServiceHandle handle, int timeoutMs) {
    const auto found = m_found.find(handle);
    if (found == m_found.end() || m_resolutions.contains(handle))
        return;
    auto resolution = std::make_unique<Resolution>(Resolution{this, handle});
    const Found& service = found->second;
    if (m_client)
        resolution->resolver = avahi_service_resolver_new(
            m_client, service.interface, service.protocol, service.name.constData(),
            service.type.constData(), service.domain.constData(), service.protocol,
            AvahiLookupFlags(0), &onResolve, resolution.get());
    if (!resolution->resolver) {
        // The daemon may refuse more objects (a flood); the caller decides whether to try again.
        qCDebug(lcDiscovery) << "Avahi: no resolver for" << handle;
        reportResolutionFailed(handle);
        return;
    }
    // The timeout bounds the wait for a first answer; after it the resolver keeps reporting
    // changes (a phone that restarts under the same name changes only its TXT record).
    resolution->timeout = new QTimer(&m_context);
    resolution->timeout->setSingleShot(true);
    QObject::connect(resolution->timeout, &QTimer::timeout, &m_context, [this, handle] {
        qCDebug(lcDiscovery) << "Avahi: resolving" << handle << "timed out";
        endResolution(handle);
        if (m_sink)
            m_sink->resolutionFailed(handle);
    });
    resolution->timeout->start(timeoutMs);
    m_resolutions.emplace(handle, std::move(resolution));
}

void AvahiDiscoveryBackend::stopHandle(ServiceHandle handle) {
    endResolution(handle);
    m_found.erase(handle);
}

void AvahiDiscoveryBackend::stopResolving(ServiceHandle handle) {
    endResolution(handle);
}

void AvahiDiscoveryBackend::stopBrowsing() {
    dropSearch();
    m_sink = nullptr;
    m_retry->stop();
    m_failureReported = false;
}

void AvahiDiscoveryBackend::dropSearch() {
    while (!m_resolutions.empty())
        endResolution(m_resolutions.begin()->first);
    m_found.clear();
    if (m_browser) {
        if (const int error = avahi_service_browser_free(m_browser); error < 0)
            qCWarning(lcPlatform) << "Avahi: could not free the browser:" << avahi_strerror(error);
        m_browser = nullptr;
    }
    ++m_search;
}

void AvahiDiscoveryBackend::reconnect() {
    qCDebug(lcDiscovery) << "Avahi: the daemon went away; waiting for it";
    dropSearch();
    freeClient();
    // Told at once (this runs from the event loop): the handles reported so far are void before
    // the new client may browse again.
    if (m_sink && !m_failureReported) {
        m_failureReported = true;
        m_sink->searchNotStarted();
    }
    connectClient();
    browseIfReady();
}

void AvahiDiscoveryBackend::reportFailure() {
    if (m_failureReported || !m_sink)
        return;
    m_failureReported = true;
    // Queued: the failure may be found inside start(), before the caller is ready for callbacks.
    QMetaObject::invokeMethod(
        &m_context,
        [this, search = m_search] {
            if (search == m_search && m_sink && m_failureReported)
                m_sink->searchNotStarted();
        },
        Qt::QueuedConnection);
}

void AvahiDiscoveryBackend::reportResolutionFailed(ServiceHandle handle) {
    // Queued: resolve() is called from the sink's own entry points.
    QMetaObject::invokeMethod(
        &m_context,
        [this, handle, search = m_search] {
            if (search == m_search && m_sink && m_found.contains(handle))
                m_sink->resolutionFailed(handle);
        },
        Qt::QueuedConnection);
}

void AvahiDiscoveryBackend::endResolution(ServiceHandle handle) {
    const auto it = m_resolutions.find(handle);
    if (it == m_resolutions.end())
        return;
    std::unique_ptr<Resolution> resolution = std::move(it->second);
    m_resolutions.erase(it);
    // Freeing from inside the resolver's own callback is allowed by Avahi.
    if (const int error = avahi_service_resolver_free(resolution->resolver); error < 0)
        qCWarning(lcPlatform) << "Avahi: could not free a resolver:" << avahi_strerror(error);
    // This may run inside the timer's own signal.
    resolution->timeout->stop();
    resolution->timeout->deleteLater();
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
    qCDebug(lcDiscovery) << "Avahi: client state" << int(state);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        // The daemon answers (again). Not from inside the client's own callback.
        QMetaObject::invokeMethod(
            &self->m_context, [self] { self->browseIfReady(); }, Qt::QueuedConnection);
        break;
    case AVAHI_CLIENT_CONNECTING:
        // No daemon (yet): the client waits for it to appear on the bus.
        self->reportFailure();
        break;
    case AVAHI_CLIENT_FAILURE:
        // The daemon went away, or the bus did. The client cannot be freed inside its own
        // callback, and it never recovers: a new one waits for the daemon.
        QMetaObject::invokeMethod(
            &self->m_context,
            [self, client] {
                if (self->m_client == client)
                    self->reconnect();
            },
            Qt::QueuedConnection);
        break;
    }
}

void AvahiDiscoveryBackend::onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface,
                                     AvahiProtocol protocol, AvahiBrowserEvent event,
                                     const char* name, const char* type, const char* domain,
                                     AvahiLookupResultFlags, void* userdata) {
    auto* self = static_cast<AvahiDiscoveryBackend*>(userdata);
    if (!self->m_sink)
        return;
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        const ServiceHandle handle = ++self->m_lastHandle;
        qCDebug(lcDiscovery) << "Avahi: new" << handle << name << "on" << interface << protocol;
        self->m_found.emplace(handle, Found{interface, protocol, QByteArray(name), QByteArray(type),
                                            QByteArray(domain)});
        self->m_sink->serviceFound(handle,
                                   {QString::fromUtf8(name), fromAvahi(type), fromAvahi(domain)});
        break;
    }
    case AVAHI_BROWSER_REMOVE:
        qCDebug(lcDiscovery) << "Avahi: removed" << name << "on" << interface << protocol;
        self->m_sink->serviceRemoved({QString::fromUtf8(name), fromAvahi(type), fromAvahi(domain)});
        break;
    case AVAHI_BROWSER_FAILURE:
        qCDebug(lcDiscovery) << "Avahi: browser failed";
        self->reportFailure();
        break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
}

void AvahiDiscoveryBackend::onResolve(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol,
                                      AvahiResolverEvent event, const char*, const char*,
                                      const char*, const char* hostName, const AvahiAddress*,
                                      uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                                      void* userdata) {
    auto* resolution = static_cast<Resolution*>(userdata);
    AvahiDiscoveryBackend* self = resolution->owner;
    const ServiceHandle handle = resolution->handle;
    if (event != AVAHI_RESOLVER_FOUND) {
        // Failed, timed out, or a record it followed went away for good.
        qCDebug(lcDiscovery) << "Avahi: resolving" << handle << "failed";
        self->endResolution(handle);
        if (self->m_sink)
            self->m_sink->resolutionFailed(handle);
        return;
    }
    // Answered: from now on it follows the service's changes for as long as it is listed.
    resolution->timeout->stop();
    if (!self->m_sink)
        return;
    // Avahi hands an empty TXT record over as no list at all.
    const std::optional<QByteArray> data =
        txt ? std::optional(serialize(txt)) : std::optional<QByteArray>();
    const std::optional<QString> host =
        hostName ? std::optional(QString::fromUtf8(hostName)) : std::optional<QString>();
    qCDebug(lcDiscovery) << "Avahi: resolved" << handle << "on port" << port;
    self->m_sink->addressResolved(handle, host, qint64(port), data);
}
