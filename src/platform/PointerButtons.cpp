#include "platform/PointerButtons.h"

#include "platform/linux/X11Pointer.h"

#include <QGuiApplication>

namespace PointerButtons {

bool primaryButtonDown() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (const std::optional<bool> down = X11Pointer::primaryButtonDown())
            return *down;
    }
    // Where the window system offers no live query (Wayland, offscreen), the last reported state is
    // the best there is.
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

} // namespace PointerButtons
