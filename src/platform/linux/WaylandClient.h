#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWindow;

// What Qt's Wayland client does not tell: whether the compositor took a clipboard change, and
// bringing a window forward with an activation token another client handed over.
namespace WaylandClient {

// Whether the application is a Wayland client.
[[nodiscard]] bool active();

// Runs `write`, a change of the clipboard, and asks the compositor whether it made this program
// the selection's owner. A compositor that takes the selection sends an offer of it to the client
// with the keyboard focus, which is this program only when it may set the selection at all; one
// that refuses says nothing, and Qt keeps answering with its own copy. Nothing when the
// application is not a Wayland client (`write` has run).
[[nodiscard]] std::optional<bool> confirmSelection(const std::function<void()>& write);

// Asks the compositor to activate `window` with an xdg-activation token; false when there is no
// such protocol, no window or no token. The compositor decides, and says nothing back: the window
// learns of it when it gets the keyboard focus.
bool activate(QWindow* window, const QString& token);

} // namespace WaylandClient
