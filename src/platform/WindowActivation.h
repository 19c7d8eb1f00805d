#pragma once

#include <QString>

class QWindow;

namespace WindowActivation {

// Brings `window` forward and asks for the keyboard focus, with the activation token another
// program handed over for it (xdg-activation on Wayland; on X11 the window manager is asked
// directly). The desktop decides; the window learns of it when it becomes active.
void activate(QWindow* window, const QString& token);

} // namespace WindowActivation
