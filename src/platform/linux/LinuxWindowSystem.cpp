#include "platform/WindowSystem.h"

#include "platform/linux/WaylandClient.h"
#include "platform/linux/X11Pointer.h"
#include "platform/linux/X11TimestampGuard.h"

#include <QGuiApplication>

namespace WindowSystem {

std::optional<bool> primaryButtonDown() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    return X11Pointer::primaryButtonDown();
}

bool activateWithToken(QWindow* window, const QString& token) {
    // On X11 the window manager is asked directly, which Qt's own request does.
    return WaylandClient::activate(window, token);
}

void dragSessionStarted() {
    X11TimestampGuard::dragSessionStarted();
}

void dragSessionEnded() {
    X11TimestampGuard::dragSessionEnded();
}

} // namespace WindowSystem
