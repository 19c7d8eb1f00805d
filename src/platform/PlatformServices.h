#pragma once

#include "platform/DesktopNotifications.h"
#include "platform/FileManager.h"
#include "platform/ServiceQuery.h"
#include "platform/SystemCheck.h"
#include "platform/SystemClipboard.h"
#include "platform/SystemWatch.h"
#include "platform/TokenVault.h"
#include "protocol/DiscoveryBackend.h"

#include <memory>

// The platform's own file manager, clipboard, notifications and connection doctor's checks, made
// by the folder the build chose (linux/: freedesktop D-Bus, the X11 or Wayland clipboard, the
// Linux doctor; portable/: Qt alone, the stand-ins of a platform whose own are not written).
[[nodiscard]] std::unique_ptr<FileManager> makeFileManager();
[[nodiscard]] std::unique_ptr<SystemClipboard> makeSystemClipboard();
// The desktop's notification service (org.freedesktop.Notifications on the session bus on Linux).
[[nodiscard]] std::unique_ptr<DesktopNotifications> makeDesktopNotifications();
[[nodiscard]] std::unique_ptr<SystemCheck> makeSystemCheck();
// What tells the doctor the system changed while its findings are shown (linux/: the Avahi
// daemon's bus name and netlink's link and address notes; portable/: nothing).
[[nodiscard]] std::unique_ptr<SystemWatch> makeSystemWatch();
// The desktop's secret store for remembered pairings (the Secret Service on Linux), or one that
// is never available.
[[nodiscard]] std::unique_ptr<TokenVault> makeTokenVault();
// The DNS-SD browser the build chose (ORRILA_DISCOVERY: avahi/, dnssd/, or none).
[[nodiscard]] std::unique_ptr<DiscoveryBackend> makeDiscoveryBackend();
// One unicast question to a host's DNS-SD responder (linux/: glibc's resolver builds and reads the
// messages; portable/: a stand-in that answers `unsent`).
[[nodiscard]] std::unique_ptr<ServiceQuery> makeServiceQuery();
// What the window system needs on the application object before the first drag or clipboard
// write: on X11, the timestamp guard (linux/X11TimestampGuard.h). Called by whoever makes the
// services (BrowserModel) once the application exists; a second call changes nothing.
void installPlatformGuards();
