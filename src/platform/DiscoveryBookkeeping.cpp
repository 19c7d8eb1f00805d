#include "platform/DiscoveryBookkeeping.h"

#include "protocol/Log.h"

#include <algorithm>

namespace {

QByteArray withoutFinalDot(QByteArray name) {
    if (name.endsWith('.'))
        name.chop(1);
    return name;
}

// Discovery and the sink use the fully qualified forms ("_orrila._tcp.", "local."); platforms
// hand them over with or without the final dot.
QString qualified(const QByteArray& name) {
    QString text = QString::fromUtf8(name);
    if (!text.endsWith(u'.'))
        text.append(u'.');
    return text;
}

} // namespace

DiscoveryBookkeeping::DiscoveryBookkeeping(const char* backend) : m_backend(backend) {
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, &m_context, [this] { tryBrowse(); });
}

DiscoveryBookkeeping::~DiscoveryBookkeeping() {
    // The back-end's own destructor stops browsing while the platform's API still runs.
    Q_ASSERT(!m_browse && m_resolutions.empty());
}

void DiscoveryBookkeeping::startBrowsing(DiscoverySink& sink, const QString& type,
                                         const QString& domain) {
    stopBrowsing();
    m_sink = &sink;
    m_type = withoutFinalDot(type.toUtf8());
    m_domain = withoutFinalDot(domain.toUtf8());
    m_retryMs = firstRetryMs;
    tryBrowse();
}

void DiscoveryBookkeeping::stopBrowsing() {
    dropSearch();
    m_sink = nullptr;
    m_retry.stop();
    m_failure = Failure::none;
}

std::optional<int> DiscoveryBookkeeping::nextRetryMs() const {
    return m_retry.isActive() ? std::optional(m_retry.interval()) : std::nullopt;
}

void DiscoveryBookkeeping::tryBrowse() {
    if (!m_sink || m_browse)
        return;
    QString why;
    std::unique_ptr<Operation> browsing = browse(m_type, m_domain, why);
    if (!browsing) {
        couldNotBrowse(why);
        return;
    }
    m_browse = std::move(browsing);
    m_retry.stop();
    m_retryMs = firstRetryMs;
    // A failure still queued was never told: nothing to take back.
    const bool told = m_failure == Failure::told;
    m_failure = Failure::none;
    if (told) {
        qCDebug(lcDiscovery) << m_backend << "browsing again";
        m_sink->searchResumed();
    }
}

void DiscoveryBookkeeping::couldNotBrowse(const QString& why) {
    qCDebug(lcDiscovery) << m_backend << "cannot browse:" << why << "- trying again in" << m_retryMs
                         << "ms";
    if (m_failure == Failure::none) {
        m_failure = Failure::queued;
        // Queued: this may be found inside startBrowsing(), before the caller is ready for
        // callbacks.
        later([this] {
            if (m_failure != Failure::queued)
                return;
            m_failure = Failure::told;
            m_sink->searchNotStarted();
        });
    }
    retry();
}

void DiscoveryBookkeeping::lost(const QString& why) {
    if (!m_sink)
        return;
    qCDebug(lcDiscovery) << m_backend << "browsing broke off:" << why << "- trying again in"
                         << m_retryMs << "ms";
    dropSearch();
    if (m_failure != Failure::told) {
        m_failure = Failure::told;
        // Told at once (this runs from the event loop): the handles reported so far are void
        // before the platform may report new ones.
        const quint64 search = m_search;
        m_sink->searchNotStarted();
        // The sink may stop or start over while it hears of it.
        if (search != m_search)
            return;
    }
    retry();
}

void DiscoveryBookkeeping::retry() {
    m_retry.start(m_retryMs);
    m_retryMs = std::min(2 * m_retryMs, longestRetryMs);
}

void DiscoveryBookkeeping::browseNow() {
    if (m_retry.isActive()) {
        m_retry.stop();
        tryBrowse();
    }
}

void DiscoveryBookkeeping::later(std::function<void()> call) {
    QMetaObject::invokeMethod(
        &m_context,
        [this, search = m_search, call = std::move(call)] {
            if (search == m_search && m_sink)
                call();
        },
        Qt::QueuedConnection);
}

void DiscoveryBookkeeping::dropSearch() {
    while (!m_resolutions.empty())
        endResolution(m_resolutions.begin()->first);
    m_found.clear();
    m_places.clear();
    m_browse.reset();
    ++m_search;
}

void DiscoveryBookkeeping::found(const Sighting& service) {
    if (!m_sink)
        return;
    const ServiceHandle handle = ++m_lastHandle;
    qCDebug(lcDiscovery) << m_backend << "new" << handle << service.name << "on"
                         << service.interface << service.protocol;
    Sighting& kept = m_found.emplace(handle, service).first->second;
    kept.type = withoutFinalDot(kept.type);
    kept.domain = withoutFinalDot(kept.domain);
    m_places[place(kept)].append(handle);
    m_sink->serviceFound(handle, serviceName(service));
}

void DiscoveryBookkeeping::removed(const Sighting& service) {
    if (!m_sink)
        return;
    // Only the handle of that place: the platform reports a service once per interface and
    // protocol, and a phone whose IPv6 address went is still there on IPv4.
    const auto at = m_places.find(place(service));
    // A handle the sink stopped already (or never had) has nothing left to remove.
    if (at == m_places.end())
        return;
    const ServiceHandle handle = at->takeFirst();
    if (at->isEmpty())
        m_places.erase(at);
    qCDebug(lcDiscovery) << m_backend << "removed" << handle << service.name << "on"
                         << service.interface << service.protocol;
    m_found.erase(handle);
    endResolution(handle);
    m_sink->serviceRemoved(handle);
}

QByteArray DiscoveryBookkeeping::place(const Sighting& service) {
    return QByteArray::number(service.interface) + '\0' + QByteArray::number(service.protocol) +
           '\0' + service.name + '\0' + withoutFinalDot(service.type) + '\0' +
           withoutFinalDot(service.domain);
}

DiscoverySink::ServiceName DiscoveryBookkeeping::serviceName(const Sighting& service) {
    return {QString::fromUtf8(service.name), qualified(service.type), qualified(service.domain)};
}

void DiscoveryBookkeeping::resolve(ServiceHandle handle, int timeoutMs) {
    const auto found = m_found.find(handle);
    if (found == m_found.end() || m_resolutions.contains(handle))
        return;
    QString why;
    std::unique_ptr<Operation> operation = startResolving(handle, found->second, why);
    if (!operation) {
        // The daemon may refuse more objects (a flood); the sink decides whether to try again.
        qCDebug(lcDiscovery) << m_backend << "cannot resolve" << handle << ":" << why;
        // Queued: resolve() is called from the sink's own entry points.
        later([this, handle] {
            if (m_found.contains(handle) && !m_resolutions.contains(handle))
                m_sink->resolutionFailed(handle);
        });
        return;
    }
    // The timeout bounds the wait for a first answer; after it the platform keeps reporting the
    // service's changes (a phone that restarts under the same name changes only its TXT record).
    auto* timeout = new QTimer(&m_context);
    timeout->setSingleShot(true);
    QObject::connect(timeout, &QTimer::timeout, &m_context, [this, handle] {
        qCDebug(lcDiscovery) << m_backend << "resolving" << handle << "timed out";
        endResolution(handle);
        m_sink->resolutionFailed(handle);
    });
    timeout->start(timeoutMs);
    m_resolutions.emplace(handle, Resolution{std::move(operation), timeout});
}

void DiscoveryBookkeeping::resolved(ServiceHandle handle, const std::optional<QString>& host,
                                    const std::optional<QString>& address, qint64 port,
                                    const std::optional<QByteArray>& txt) {
    const auto it = m_resolutions.find(handle);
    if (it == m_resolutions.end())
        return;
    // Answered: from now on it follows the service's changes for as long as it is listed.
    it->second.timeout->stop();
    qCDebug(lcDiscovery) << m_backend << "resolved" << handle << "on port" << port;
    m_sink->addressResolved(handle, host, address, port, txt);
}

void DiscoveryBookkeeping::resolutionFailed(ServiceHandle handle, const QString& why) {
    if (!m_resolutions.contains(handle))
        return;
    qCDebug(lcDiscovery) << m_backend << "resolving" << handle << "failed:" << why;
    endResolution(handle);
    m_sink->resolutionFailed(handle);
}

void DiscoveryBookkeeping::stopHandle(ServiceHandle handle) {
    endResolution(handle);
    const auto found = m_found.find(handle);
    if (found == m_found.end())
        return;
    if (const auto at = m_places.find(place(found->second)); at != m_places.end()) {
        at->removeOne(handle);
        if (at->isEmpty())
            m_places.erase(at);
    }
    m_found.erase(found);
}

void DiscoveryBookkeeping::stopResolving(ServiceHandle handle) {
    endResolution(handle);
}

void DiscoveryBookkeeping::endResolution(ServiceHandle handle) {
    const auto it = m_resolutions.find(handle);
    if (it == m_resolutions.end())
        return;
    Resolution resolution = std::move(it->second);
    m_resolutions.erase(it);
    // This may run inside the timer's own signal or the operation's own callback.
    resolution.timeout->stop();
    resolution.timeout->deleteLater();
}
