#include "platform/dnssd/DnssdDiscoveryBackend.h"

#include "platform/Log.h"

#include <QtEndian>
#include <algorithm>
#include <set>
#include <tuple>

#if defined(ORRILA_DNSSD_AVAHI)
#include <avahi-common/malloc.h>

#include <cstdlib>
#endif

namespace {

#if defined(ORRILA_DNSSD_AVAHI)
// Avahi's compatibility layer leaves the callbacks of a new DNSServiceRef uninitialised, and when
// the daemon goes away it calls a resolve operation's browse callback if that field is not null:
// a jump to whatever the memory held. With zeroed allocations it calls the resolve callback, as
// meant. The allocator stays compatible with libc's, so memory allocated before is freed alike.
void* zeroed(size_t size) {
    return std::calloc(1, size);
}
const AvahiAllocator zeroingAllocator{zeroed, std::free, std::realloc, std::calloc};
#endif

void prepareLibrary() {
#if defined(ORRILA_DNSSD_AVAHI)
    [[maybe_unused]] static const bool prepared = [] {
        avahi_set_allocator(&zeroingAllocator);
        return true;
    }();
#endif
}

// After the daemon went away: the first attempt to browse again, and the longest wait between two.
constexpr int firstRetryMs = 1'000;
constexpr int longestRetryMs = 15'000;

// The daemon takes names with or without the final dot; discovery and the sink use the fully
// qualified forms ("_orrila._tcp.", "local."). Host names lose the dot, as the Avahi back-end
// hands them over.
QByteArray withoutFinalDot(QByteArray name) {
    if (name.endsWith('.'))
        name.chop(1);
    return name;
}

QString qualified(const QByteArray& name) {
    QString text = QString::fromUtf8(name);
    if (!text.endsWith(u'.'))
        text.append(u'.');
    return text;
}

DiscoverySink::ServiceName serviceName(const QByteArray& name, const QByteArray& type,
                                       const QByteArray& domain) {
    return {QString::fromUtf8(name), qualified(type), qualified(domain)};
}

} // namespace

DnssdDiscoveryBackend::DnssdDiscoveryBackend() {
    prepareLibrary();
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, &m_context, [this] { browse(); });
}

DnssdDiscoveryBackend::~DnssdDiscoveryBackend() {
    stopBrowsing();
}

void DnssdDiscoveryBackend::startBrowsing(DiscoverySink& sink, const QString& type,
                                          const QString& domain) {
    stopBrowsing();
    m_sink = &sink;
    m_type = withoutFinalDot(type.toUtf8());
    m_domain = withoutFinalDot(domain.toUtf8());
    m_retryDelayMs = firstRetryMs;
    browse();
}

void DnssdDiscoveryBackend::browse() {
    DNSServiceRef ref = nullptr;
    // Flags stay 0: Avahi's compatibility layer refuses any other.
    const DNSServiceErrorType error =
        DNSServiceBrowse(&ref, 0, kDNSServiceInterfaceIndexAny, m_type.constData(),
                         m_domain.constData(), &onBrowse, this);
    if (error != kDNSServiceErr_NoError) {
        browsingLost(error);
        return;
    }
    m_browse = std::make_unique<DnssdOperation>(
        ref, &m_context, [this](DNSServiceErrorType failure) { browsingLost(failure); });
    // The daemon answered: the next loss is reported again, and retried soon.
    m_retryDelayMs = firstRetryMs;
    if (m_failureReported) {
        m_failureReported = false;
        m_sink->searchResumed();
    }
}

void DnssdDiscoveryBackend::browsingLost(DNSServiceErrorType error) {
    if (!m_sink)
        return;
    // On macOS a daemon that went away answers kDNSServiceErr_ServiceNotRunning; Avahi's
    // compatibility layer says kDNSServiceErr_Unknown. Either way every operation is over.
    if (m_failureReported)
        qCDebug(lcPlatform) << "DNS-SD: still failing with error" << error << "- trying again in"
                            << m_retryDelayMs << "ms";
    else
        qCWarning(lcPlatform) << "DNS-SD: browsing failed with error" << error
                              << "- trying again in" << m_retryDelayMs << "ms";
    m_browse.reset();
    while (!m_resolutions.empty())
        endResolution(m_resolutions.begin()->first);
    // What this search found is not known any more; browsing again finds what is still there.
    std::set<std::tuple<QByteArray, QByteArray, QByteArray>> names;
    for (const auto& [handle, found] : m_found)
        names.emplace(found.name, found.type, found.domain);
    m_found.clear();
    const quint64 search = m_search;
    for (const auto& [name, type, domain] : names) {
        m_sink->serviceRemoved(serviceName(name, type, domain));
        // The sink may stop browsing while it hears of a removal.
        if (search != m_search)
            return;
    }
    reportFailure();
    m_retry.start(m_retryDelayMs);
    m_retryDelayMs = std::min(2 * m_retryDelayMs, longestRetryMs);
}

void DnssdDiscoveryBackend::resolve(ServiceHandle handle, int timeoutMs) {
    const auto found = m_found.find(handle);
    if (found == m_found.end() || !m_browse || m_resolutions.contains(handle))
        return;
    auto resolution = std::make_unique<Resolution>(Resolution{this, handle, nullptr});
    const Found& service = found->second;
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType error = DNSServiceResolve(
        &ref, 0, service.interface, service.name.constData(),
        withoutFinalDot(service.type).constData(), withoutFinalDot(service.domain).constData(),
        &onResolve, resolution.get());
    if (error != kDNSServiceErr_NoError) {
        qCWarning(lcPlatform) << "DNS-SD: could not resolve a service, error" << error;
        reportResolutionFailed(handle);
        return;
    }
    resolution->operation = std::make_unique<DnssdOperation>(
        ref, &m_context, [this, handle](DNSServiceErrorType) { resolutionEnded(handle); });
    // The timeout bounds the wait for a first answer; after it the daemon keeps reporting the
    // service's changes until the handle is stopped.
    resolution->timeout = new QTimer(&m_context);
    resolution->timeout->setSingleShot(true);
    QObject::connect(resolution->timeout, &QTimer::timeout, &m_context,
                     [this, handle] { resolutionEnded(handle); });
    resolution->timeout->start(timeoutMs);
    m_resolutions.emplace(handle, std::move(resolution));
}

void DnssdDiscoveryBackend::stopHandle(ServiceHandle handle) {
    endResolution(handle);
    m_found.erase(handle);
}

void DnssdDiscoveryBackend::stopResolving(ServiceHandle handle) {
    endResolution(handle);
}

void DnssdDiscoveryBackend::stopBrowsing() {
    while (!m_resolutions.empty())
        endResolution(m_resolutions.begin()->first);
    m_found.clear();
    m_browse.reset();
    m_retry.stop();
    m_sink = nullptr;
    ++m_search;
    m_failureReported = false;
}

void DnssdDiscoveryBackend::reportFailure() {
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

void DnssdDiscoveryBackend::resolutionEnded(ServiceHandle handle) {
    endResolution(handle);
    if (m_sink)
        m_sink->resolutionFailed(handle);
}

void DnssdDiscoveryBackend::reportResolutionFailed(ServiceHandle handle) {
    // Queued: resolve() is called from the sink's own entry points.
    QMetaObject::invokeMethod(
        &m_context,
        [this, handle, search = m_search] {
            if (search == m_search && m_sink && m_found.contains(handle))
                m_sink->resolutionFailed(handle);
        },
        Qt::QueuedConnection);
}

void DnssdDiscoveryBackend::endResolution(ServiceHandle handle) {
    const auto it = m_resolutions.find(handle);
    if (it == m_resolutions.end())
        return;
    std::unique_ptr<Resolution> resolution = std::move(it->second);
    m_resolutions.erase(it);
    // This may run inside the timer's own signal or the operation's own callback.
    resolution->timeout->stop();
    resolution->timeout->deleteLater();
}

void DNSSD_API DnssdDiscoveryBackend::onBrowse(DNSServiceRef, DNSServiceFlags flags,
                                               uint32_t interface, DNSServiceErrorType error,
                                               const char* name, const char* type,
                                               const char* domain, void* context) {
    auto* self = static_cast<DnssdDiscoveryBackend*>(context);
    if (!self->m_sink)
        return;
    if (error != kDNSServiceErr_NoError) {
        self->browsingLost(error);
        return;
    }
    // The hint that more results follow (kDNSServiceFlagsMoreComing) is not needed: every
    // result is passed on at once.
    if (flags & kDNSServiceFlagsAdd) {
        const ServiceHandle handle = ++self->m_lastHandle;
        self->m_found.emplace(handle, Found{interface, name, type, domain});
        self->m_sink->serviceFound(handle, serviceName(name, type, domain));
    } else {
        self->m_sink->serviceRemoved(serviceName(name, type, domain));
    }
}

void DNSSD_API DnssdDiscoveryBackend::onResolve(DNSServiceRef, DNSServiceFlags, uint32_t,
                                                DNSServiceErrorType error, const char*,
                                                const char* host, uint16_t port, uint16_t txtLength,
                                                const unsigned char* txt, void* context) {
    auto* resolution = static_cast<Resolution*>(context);
    DnssdDiscoveryBackend* self = resolution->owner;
    const ServiceHandle handle = resolution->handle;
    if (error != kDNSServiceErr_NoError) {
        self->resolutionEnded(handle);
        return;
    }
    // Answered: from now on it follows the service's changes for as long as it is listed.
    resolution->timeout->stop();
    if (!self->m_sink)
        return;
    // The TXT record is handed over as the wire bytes; discovery reads its keys. (Avahi's
    // compatibility layer serialises the strings in reverse order, so there the last of two
    // equal keys comes first.)
    const std::optional<QByteArray> data =
        txt ? std::optional(QByteArray(reinterpret_cast<const char*>(txt), txtLength))
            : std::optional<QByteArray>();
    const std::optional<QString> hostName =
        host ? std::optional(QString::fromUtf8(withoutFinalDot(host))) : std::optional<QString>();
    // The port arrives in network byte order.
    self->m_sink->addressResolved(handle, hostName, qint64(qFromBigEndian(port)), data);
}
