#include "platform/WindowSystem.h"

#include "platform/PlatformServices.h"

// No window system beyond what Qt does: the seams fall back on Qt alone.
namespace WindowSystem {

std::optional<bool> primaryButtonDown() {
    return std::nullopt;
}

bool activateWithToken(QWindow*, const QString&) {
    return false;
}

void dragSessionStarted() {}

void dragSessionEnded() {}

} // namespace WindowSystem

void installPlatformGuards() {}
