#include "platform/avahi/AvahiDiscoveryBackend.h"

#include "platform/Log.h"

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

} // namespace

AvahiDiscoveryBackend::AvahiDiscoveryBackend() = default;

AvahiDiscoveryBackend::~AvahiDiscoveryBackend() {
    stopBrowsing();
    freeClient();
}

void AvahiDiscoveryBackend::startBrowsing(DiscoverySink& sink, const QString& type,
                                          const QString& domain) {
    stopBrowsing();
    m_sink = &sink;
    if (m_clientFailed)
        freeClient();
    if (!m_client) {
        // No AVAHI_CLIENT_NO_FAIL: a missing daemon must be reported, not waited for.
        int error = 0;
        m_client =
            avahi_client_new(m_poll.api(), AvahiClientFlags(0), &onClientState, this, &error);
        if (!m_client) {
            reportFailure();
            return;
        }
    }
    m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                          toAvahi(type).constData(), toAvahi(domain).constData(),
                                          AvahiLookupFlags(0), &onBrowse, this);
    if (!m_browser)
        reportFailure();
}

void AvahiDiscoveryBackend::resolve(ServiceHandle handle, int timeoutMs) {
    const auto found = m_found.find(handle);
    if (found == m_found.end() || !m_client || m_resolutions.contains(handle))
        return;
    auto resolution = std::make_unique<Resolution>(Resolution{this, handle});
    const Found& service = found->second;
    resolution->resolver = avahi_service_resolver_new(
        m_client, service.interface, service.protocol, service.name.constData(),
        service.type.constData(), service.domain.constData(), service.protocol, AvahiLookupFlags(0),
        &onResolve, resolution.get());
    if (!resolution->resolver)
        return;
    // Avahi keeps resolving (and reporting changes) until freed; the timeout bounds that.
    resolution->timeout = new QTimer(&m_context);
    resolution->timeout->setSingleShot(true);
    QObject::connect(resolution->timeout, &QTimer::timeout, &m_context,
                     [this, handle] { endResolution(handle); });
    resolution->timeout->start(timeoutMs);
    m_resolutions.emplace(handle, std::move(resolution));
}

void AvahiDiscoveryBackend::stopHandle(ServiceHandle handle) {
    endResolution(handle);
    m_found.erase(handle);
}

void AvahiDiscoveryBackend::stopBrowsing() {
    while (!m_resolutions.empty())
        endResolution(m_resolutions.begin()->first);
    m_found.clear();
    if (m_browser) {
        if (const int error = avahi_service_browser_free(m_browser); error < 0)
            qCWarning(lcPlatform) << "Avahi: could not free the browser:" << avahi_strerror(error);
        m_browser = nullptr;
    }
    m_sink = nullptr;
    ++m_search;
    m_failureReported = false;
}

void AvahiDiscoveryBackend::reportFailure() {
    if (m_failureReported || !m_sink)
        return;
    m_failureReported = true;
    // Queued: the failure may be found inside start(), before the caller is ready for callbacks.
    QMetaObject::invokeMethod(
        &m_context,
        [this, search = m_search] {
            if (search == m_search && m_sink)
                m_sink->searchNotStarted();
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
    m_clientFailed = false;
    if (!m_client)
        return;
    avahi_client_free(m_client);
    m_client = nullptr;
}

void AvahiDiscoveryBackend::onClientState(AvahiClient*, AvahiClientState state, void* userdata) {
    auto* self = static_cast<AvahiDiscoveryBackend*>(userdata);
    if (state != AVAHI_CLIENT_FAILURE)
        return;
    // The daemon went away (or never answered). The client cannot be freed inside its own
    // callback; the next start or the destructor does it.
    self->m_clientFailed = true;
    self->reportFailure();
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
        self->m_found.emplace(handle, Found{interface, protocol, QByteArray(name), QByteArray(type),
                                            QByteArray(domain)});
        self->m_sink->serviceFound(handle,
                                   {QString::fromUtf8(name), fromAvahi(type), fromAvahi(domain)});
        break;
    }
    case AVAHI_BROWSER_REMOVE:
        self->m_sink->serviceRemoved({QString::fromUtf8(name), fromAvahi(type), fromAvahi(domain)});
        break;
    case AVAHI_BROWSER_FAILURE:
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
        // A failed or timed-out resolution is never retried.
        self->endResolution(handle);
        return;
    }
    if (!self->m_sink)
        return;
    // Avahi hands an empty TXT record over as no list at all.
    const std::optional<QByteArray> data =
        txt ? std::optional(serialize(txt)) : std::optional<QByteArray>();
    const std::optional<QString> host =
        hostName ? std::optional(QString::fromUtf8(hostName)) : std::optional<QString>();
    self->m_sink->addressResolved(handle, host, qint64(port), data);
}
