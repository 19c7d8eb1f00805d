#include "platform/PlatformServices.h"

#include "platform/QtSystemClipboard.h"
#include "platform/avahi/AvahiDiscoveryBackend.h"
#include "platform/linux/DBusFileManager.h"
#include "platform/linux/DBusNotifications.h"

std::unique_ptr<FileManager> makeFileManager() {
    return std::make_unique<DBusFileManager>();
}

std::unique_ptr<SystemClipboard> makeSystemClipboard() {
    return std::make_unique<QtSystemClipboard>();
}

std::unique_ptr<DiscoveryBackend> makeDiscoveryBackend() {
    return std::make_unique<AvahiDiscoveryBackend>();
}

std::unique_ptr<DesktopNotifications> makeDesktopNotifications() {
    return std::make_unique<DBusNotifications>();
}
