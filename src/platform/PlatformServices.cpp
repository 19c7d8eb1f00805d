/*
 * Picks the concrete class behind each platform interface and hands it over as a unique_ptr to
 * that interface, so the caller owns it and needs no backend header. The discovery backend alone
 * depends on a build macro, tested once for the include and again in its factory; both tests must
 * agree.
 */
#include "platform/PlatformServices.h"

#include "platform/QtSystemClipboard.h"
#if defined(ORRILA_DISCOVERY_dnssd)
#include "platform/dnssd/DnssdDiscoveryBackend.h"
#else
#include "platform/avahi/AvahiDiscoveryBackend.h"
#endif
#include "platform/linux/DBusFileManager.h"
#include "platform/linux/DBusNotifications.h"
#include "platform/linux/X11TimestampGuard.h"

std::unique_ptr<FileManager> makeFileManager() {
    return std::make_unique<DBusFileManager>();
}

std::unique_ptr<SystemClipboard> makeSystemClipboard() {
    return std::make_unique<QtSystemClipboard>();
}

// Chosen when building (ORRILA_DISCOVERY).
std::unique_ptr<DiscoveryBackend> makeDiscoveryBackend() {
#if defined(ORRILA_DISCOVERY_dnssd)
    return std::make_unique<DnssdDiscoveryBackend>();
#else
    // Avahi is the default: it is used whenever the dnssd macro is not defined.
    return std::make_unique<AvahiDiscoveryBackend>();
#endif
}

std::unique_ptr<DesktopNotifications> makeDesktopNotifications() {
    return std::make_unique<DBusNotifications>();
}

void installPlatformGuards() {
    // Without it, one drop into some file managers leaves the clipboard unusable (see there).
    X11TimestampGuard::installOnApplication();
}
