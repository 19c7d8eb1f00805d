#pragma once

#include "platform/FileManager.h"
#include "platform/SystemClipboard.h"
#include "protocol/DiscoveryBackend.h"

#include <memory>

// The platform's own file manager, clipboard and DNS-SD browser (freedesktop D-Bus, Qt's clipboard
// and the Avahi daemon on Linux).
[[nodiscard]] std::unique_ptr<FileManager> makeFileManager();
[[nodiscard]] std::unique_ptr<SystemClipboard> makeSystemClipboard();
[[nodiscard]] std::unique_ptr<DiscoveryBackend> makeDiscoveryBackend();
