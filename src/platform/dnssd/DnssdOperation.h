#pragma once

#include "platform/DiscoveryBookkeeping.h"

#include <dns_sd.h>

#include <functional>
#include <memory>

class QObject;
class QSocketNotifier;

// One running DNS-SD operation (a browse or a resolve) with its socket watched on the Qt event
// loop: whenever the socket has something, DNSServiceProcessResult runs the operation's callback on
// this thread. Destroying it deallocates the operation, also from inside that callback. (macOS
// also offers DNSServiceSetDispatchQueue; Avahi's compatibility layer lacks it, and the socket
// works on both.)
class DnssdOperation final : public DiscoveryBookkeeping::Operation {
public:
    // Takes over `ref`, an operation that has just started. `failed` is called when processing a
    // result fails (the daemon went away, or its socket closed).
    DnssdOperation(DNSServiceRef ref, QObject* context,
                   std::function<void(DNSServiceErrorType)> failed);
    ~DnssdOperation() override;
    DnssdOperation(const DnssdOperation&) = delete;
    DnssdOperation& operator=(const DnssdOperation&) = delete;

private:
    void process();

    DNSServiceRef m_ref;
    QSocketNotifier* m_notifier;
    std::function<void(DNSServiceErrorType)> m_failed;
    // Cleared by the destructor, which may run inside process().
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
