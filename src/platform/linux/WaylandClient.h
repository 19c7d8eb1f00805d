#pragma once

#include <QString>

class QWindow;

// What Qt's Wayland client does not offer: bringing a window forward with an activation token
// another client handed over.
namespace WaylandClient {

// Whether the application is a Wayland client.
[[nodiscard]] bool active();

// Asks the compositor to activate `window` with an xdg-activation token; false when there is no
// such protocol, no window or no token. The compositor decides, and says nothing back: the window
// learns of it when it gets the keyboard focus.
bool activate(QWindow* window, const QString& token);

} // namespace WaylandClient
