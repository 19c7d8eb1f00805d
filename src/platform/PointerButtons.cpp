#include "platform/PointerButtons.h"

#include "platform/WindowSystem.h"

#include <QGuiApplication>

namespace PointerButtons {

bool primaryButtonDown() {
    if (const std::optional<bool> down = WindowSystem::primaryButtonDown())
        return *down;
    // Where the window system offers no live query (Wayland, offscreen), the last reported state is
    // the best there is.
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

} // namespace PointerButtons
