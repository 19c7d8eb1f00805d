#pragma once

#include <QString>
#include <optional>

class QWindow;

// What only the window system can do or answer, beyond Qt: each platform's folder implements it
// (linux/, portable/). The seams in this folder (PointerButtons, WindowActivation,
// DragSessionScope) keep what Qt does alone and ask here for the rest.
namespace WindowSystem {

// The primary button's state now; nothing where the window system offers no live query.
[[nodiscard]] std::optional<bool> primaryButtonDown();
// Brings `window` forward with another program's activation token; false where there is no such
// way, and Qt's own request is left to try.
[[nodiscard]] bool activateWithToken(QWindow* window, const QString& token);
// A drag session of this application starts or ends.
void dragSessionStarted();
void dragSessionEnded();

} // namespace WindowSystem
