#pragma once

#include "platform/DiscoveryBookkeeping.h"

#include <dns_sd.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

// DNS-SD through the dns_sd C API: mDNSResponder on macOS, Avahi's compatibility library where it
// stands in for it. Every callback arrives on the Qt event loop of the thread that created the
// backend. A daemon that is missing or went away is asked again, each time after a longer wait.
class DnssdDiscoveryBackend final : public DiscoveryBookkeeping {
public:
    DnssdDiscoveryBackend();
    ~DnssdDiscoveryBackend() override;

private:
    class Resolver;

    std::unique_ptr<Operation> browse(const QByteArray& type, const QByteArray& domain,
                                      QString& why) override;
    std::unique_ptr<Operation> startResolving(ServiceHandle handle, const Sighting& service,
                                              QString& why) override;

    static void DNSSD_API onBrowse(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface,
                                   DNSServiceErrorType error, const char* name, const char* type,
                                   const char* domain, void* context);
    static void DNSSD_API onResolve(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interface,
                                    DNSServiceErrorType error, const char* fullName,
                                    const char* host, uint16_t port, uint16_t txtLength,
                                    const unsigned char* txt, void* context);

    // Parent of the operations' socket notifiers.
    QObject m_notifiers;
};
