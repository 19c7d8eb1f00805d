#pragma once

#include "platform/DesktopNotifications.h"
#include "platform/FileManager.h"
#include "platform/SystemClipboard.h"
#include "protocol/DiscoveryBackend.h"

#include <memory>

// The platform's own file manager, clipboard, DNS-SD browser and notifications (freedesktop D-Bus,
// Qt's clipboard and the Avahi daemon on Linux).
[[nodiscard]] std::unique_ptr<FileManager> makeFileManager();
[[nodiscard]] std::unique_ptr<SystemClipboard> makeSystemClipboard();
[[nodiscard]] std::unique_ptr<DiscoveryBackend> makeDiscoveryBackend();
// The desktop's notification service (org.freedesktop.Notifications on the session bus).
[[nodiscard]] std::unique_ptr<DesktopNotifications> makeDesktopNotifications();
// What the window system needs on the application object before the first drag or clipboard
// write: on X11, the timestamp guard (X11TimestampGuard.h). Called by whoever makes the services
// (BrowserModel) once the application exists; a second call changes nothing.
void installPlatformGuards();
