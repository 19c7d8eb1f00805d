#pragma once

#include <QString>

class PhoneDiscovery;

// Identifies one service handle the platform reported (a service found twice has two handles).
using ServiceHandle = quint64;

// The platform's DNS-SD browser behind a small seam: the Avahi backend on Linux, another on macOS,
// and fakes in tests. A backend reports into PhoneDiscovery's four entry points on the main thread.
class DiscoveryBackend {
public:
    virtual ~DiscoveryBackend() = default;

    // Browse `type` in `domain`; results arrive through `sink`'s entry points.
    virtual void startBrowsing(PhoneDiscovery& sink, const QString& type,
                               const QString& domain) = 0;
    // Resolve one found service with a timeout; a result arrives as addressResolved.
    virtual void resolve(ServiceHandle handle, int timeoutMs) = 0;
    // Stop one handle (ends a resolution still running).
    virtual void stopHandle(ServiceHandle handle) = 0;
    // Stop browsing and every handle.
    virtual void stopBrowsing() = 0;
};
