#pragma once

#include <QByteArray>
#include <optional>

struct xcb_connection_t;

// Who owns an X selection, asked of the X server itself. Qt's own idea of ownership is not enough:
// after a refused SetSelectionOwner it still believes it owns the clipboard.
namespace X11Selection {

// Whether a window of `connection`'s client owns `selection` (an atom name such as "CLIPBOARD");
// nothing when the server cannot be asked.
[[nodiscard]] std::optional<bool> ownedBy(xcb_connection_t* connection,
                                          const QByteArray& selection);
// The same for the application's own X connection; nothing when it has none (not on X11).
[[nodiscard]] std::optional<bool> ownedByThisApplication(const QByteArray& selection);

} // namespace X11Selection
