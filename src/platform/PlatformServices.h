#pragma once

#include "platform/FileManager.h"
#include "platform/SystemClipboard.h"

#include <memory>

// The platform's own file manager and clipboard (freedesktop D-Bus and Qt's clipboard on Linux).
[[nodiscard]] std::unique_ptr<FileManager> makeFileManager();
[[nodiscard]] std::unique_ptr<SystemClipboard> makeSystemClipboard();
