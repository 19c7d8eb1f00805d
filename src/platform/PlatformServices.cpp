#include "platform/PlatformServices.h"

// Chosen when building (ORRILA_DISCOVERY), apart from the platform: Linux can browse with either.
#if defined(ORRILA_DISCOVERY_dnssd)
#include "platform/dnssd/DnssdDiscoveryBackend.h"
#elif defined(ORRILA_DISCOVERY_avahi)
#include "platform/avahi/AvahiDiscoveryBackend.h"
#else
#include "platform/NoDiscoveryBackend.h"
#endif

std::unique_ptr<DiscoveryBackend> makeDiscoveryBackend() {
#if defined(ORRILA_DISCOVERY_dnssd)
    return std::make_unique<DnssdDiscoveryBackend>();
#elif defined(ORRILA_DISCOVERY_avahi)
    return std::make_unique<AvahiDiscoveryBackend>();
#else
    return std::make_unique<NoDiscoveryBackend>();
#endif
}
