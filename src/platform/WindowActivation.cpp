#include "platform/WindowActivation.h"

#include "platform/WindowSystem.h"

#include <QWindow>

namespace WindowActivation {

void activate(QWindow* window, const QString& token) {
    if (window == nullptr)
        return;
    if (window->windowState() & Qt::WindowMinimized)
        window->showNormal();
    window->raise();
    // Wayland compositors bring a window forward only for a token; Qt's own request asks for a
    // new one, which a window without the focus does not get.
    if (!WindowSystem::activateWithToken(window, token))
        window->requestActivate();
}

} // namespace WindowActivation
