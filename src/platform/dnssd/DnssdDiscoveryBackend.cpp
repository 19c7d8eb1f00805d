#include "platform/dnssd/DnssdDiscoveryBackend.h"

#include "platform/dnssd/DnssdOperation.h"

#include "protocol/Phone.h"

#include <QHostInfo>
#include <QtEndian>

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

// On macOS a daemon that went away answers kDNSServiceErr_ServiceNotRunning; Avahi's
// compatibility layer says kDNSServiceErr_Unknown. Either way the operation is over.
QString errorText(DNSServiceErrorType error) {
    return QStringLiteral("error %1").arg(error);
}

} // namespace

class DnssdDiscoveryBackend::Resolver final : public Operation {
public:
    Resolver(DnssdDiscoveryBackend* owner, ServiceHandle handle) : owner(owner), handle(handle) {}
    ~Resolver() override {
        if (lookup >= 0)
            QHostInfo::abortHostLookup(lookup);
    }

    DnssdDiscoveryBackend* const owner;
    const ServiceHandle handle;
    std::unique_ptr<DnssdOperation> operation;
    // The host name's lookup of the latest answer, and that answer's number: an earlier answer's
    // lookup that ends later is not reported.
    int lookup = -1;
    std::shared_ptr<quint64> latest = std::make_shared<quint64>(0);
};

DnssdDiscoveryBackend::DnssdDiscoveryBackend() : DiscoveryBookkeeping("DNS-SD:") {
    prepareLibrary();
}

DnssdDiscoveryBackend::~DnssdDiscoveryBackend() {
    stopBrowsing();
}

std::unique_ptr<DiscoveryBookkeeping::Operation>
DnssdDiscoveryBackend::browse(const QByteArray& type, const QByteArray& domain, QString& why) {
    DNSServiceRef ref = nullptr;
    // Flags stay 0: Avahi's compatibility layer refuses any other.
    const DNSServiceErrorType error =
        DNSServiceBrowse(&ref, 0, kDNSServiceInterfaceIndexAny, type.constData(),
                         domain.constData(), &onBrowse, this);
    if (error != kDNSServiceErr_NoError) {
        why = errorText(error);
        return nullptr;
    }
    return std::make_unique<DnssdOperation>(
        ref, &m_notifiers, [this](DNSServiceErrorType failure) { lost(errorText(failure)); });
}

std::unique_ptr<DiscoveryBookkeeping::Operation>
DnssdDiscoveryBackend::startResolving(ServiceHandle handle, const Sighting& service, QString& why) {
    auto resolver = std::make_unique<Resolver>(this, handle);
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType error = DNSServiceResolve(
        &ref, 0, uint32_t(service.interface), service.name.constData(), service.type.constData(),
        service.domain.constData(), &onResolve, resolver.get());
    if (error != kDNSServiceErr_NoError) {
        why = errorText(error);
        return nullptr;
    }
    resolver->operation = std::make_unique<DnssdOperation>(
        ref, &m_notifiers, [this, handle](DNSServiceErrorType failure) {
            resolutionFailed(handle, errorText(failure));
        });
    return resolver;
}

void DNSSD_API DnssdDiscoveryBackend::onBrowse(DNSServiceRef, DNSServiceFlags flags,
                                               uint32_t interface, DNSServiceErrorType error,
                                               const char* name, const char* type,
                                               const char* domain, void* context) {
    auto* self = static_cast<DnssdDiscoveryBackend*>(context);
    if (error != kDNSServiceErr_NoError) {
        self->lost(errorText(error));
        return;
    }
    // The hint that more results follow (kDNSServiceFlagsMoreComing) is not needed: every
    // result is passed on at once.
    const Sighting service{interface, 0, name, type, domain};
    if (flags & kDNSServiceFlagsAdd)
        self->found(service);
    else
        self->removed(service);
}

void DNSSD_API DnssdDiscoveryBackend::onResolve(DNSServiceRef, DNSServiceFlags, uint32_t,
                                                DNSServiceErrorType error, const char*,
                                                const char* host, uint16_t port, uint16_t txtLength,
                                                const unsigned char* txt, void* context) {
    auto* resolution = static_cast<Resolver*>(context);
    if (error != kDNSServiceErr_NoError) {
        resolution->owner->resolutionFailed(resolution->handle, errorText(error));
        return;
    }
    // The TXT record is handed over as the wire bytes; discovery reads its keys. (Avahi's
    // compatibility layer serialises the strings in reverse order, so there the last of two
    // equal keys comes first.)
    const std::optional<QByteArray> data =
        txt ? std::optional(QByteArray(reinterpret_cast<const char*>(txt), txtLength))
            : std::optional<QByteArray>();
    // Host names lose the final dot, as the Avahi back-end hands them over.
    std::optional<QString> hostName;
    if (host) {
        QByteArray name(host);
        if (name.endsWith('.'))
            name.chop(1);
        hostName = QString::fromUtf8(name);
    }
    // The port arrives in network byte order.
    const qint64 hostPort = qFromBigEndian(port);
    if (!hostName) {
        resolution->owner->resolved(resolution->handle, hostName, std::nullopt, hostPort, data);
        return;
    }
    // dns_sd resolves names apart (DNSServiceGetAddrInfo, which Avahi's compatibility library
    // lacks): the system's resolver turns the host name into the address reported, as it would
    // for a connection. Without one the phone is still reported, and connections ask again.
    if (resolution->lookup >= 0)
        QHostInfo::abortHostLookup(resolution->lookup);
    const quint64 answer = ++*resolution->latest;
    resolution->lookup = QHostInfo::lookupHost(
        *hostName, &resolution->owner->m_notifiers,
        [owner = resolution->owner, handle = resolution->handle,
         latest = std::weak_ptr<quint64>(resolution->latest), resolution, answer, hostName,
         hostPort, data](const QHostInfo& info) {
            const std::shared_ptr<quint64> current = latest.lock();
            if (!current || *current != answer)
                return;
            resolution->lookup = -1;
            QString address;
            for (const QHostAddress& found : info.addresses())
                address = preferredAddress(address, found.toString());
            owner->resolved(handle, hostName,
                            address.isEmpty() ? std::nullopt : std::optional(address), hostPort,
                            data);
        });
}
