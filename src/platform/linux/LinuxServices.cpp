/*
 * Picks the Linux implementation behind each platform service interface. Each factory call builds
 * a new object, which the caller owns through a pointer to the base class. installPlatformGuards
 * differs: it hands nothing back and acts on the application as a whole.
 */
#include "platform/PlatformServices.h"

#include "platform/linux/DBusFileManager.h"
#include "platform/linux/DBusNotifications.h"
#include "platform/linux/LinuxClipboard.h"
#include "platform/linux/PortalColorScheme.h"
#include "platform/linux/ResolverServiceQuery.h"
#include "platform/linux/SecretServiceVault.h"
#include "platform/linux/X11TimestampGuard.h"
#include "platform/linux/doctor/LinuxSystemCheck.h"
#include "platform/linux/doctor/LinuxSystemWatch.h"

std::unique_ptr<FileManager> makeFileManager() {
    return std::make_unique<DBusFileManager>();
}

std::unique_ptr<SystemClipboard> makeSystemClipboard() {
    return std::make_unique<LinuxClipboard>();
}

std::unique_ptr<DesktopNotifications> makeDesktopNotifications() {
    return std::make_unique<DBusNotifications>();
}

std::unique_ptr<SystemCheck> makeSystemCheck() {
    return std::make_unique<LinuxSystemCheck>();
}

std::unique_ptr<SystemWatch> makeSystemWatch() {
    return std::make_unique<LinuxSystemWatch>();
}

// The vault starts asking for its session in the constructor, so available() is false at first and
// may turn true later.
std::unique_ptr<TokenVault> makeTokenVault() {
    return std::make_unique<SecretServiceVault>();
}

// Works through a socket and a timer, so the answer needs a running event loop.
std::unique_ptr<ServiceQuery> makeServiceQuery() {
    return std::make_unique<ResolverServiceQuery>();
}

void installPlatformGuards() {
    // Without it, one drop into some file managers leaves the clipboard unusable (see there).
    X11TimestampGuard::installOnApplication();
}

std::unique_ptr<ColorScheme> makeColorScheme() {
    return std::make_unique<PortalColorScheme>();
}
