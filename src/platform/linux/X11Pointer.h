#pragma once

#include <optional>

struct xcb_connection_t;

// The live pointer query of an X server.
namespace X11Pointer {

// Whether button 1 is held now, asked of the X server over this connection; nothing when the
// connection is missing or broken, or the server does not answer.
[[nodiscard]] std::optional<bool> primaryButtonDown(xcb_connection_t* connection);

// The same over the application's own X connection; nothing when the application is not on X11.
[[nodiscard]] std::optional<bool> primaryButtonDown();

} // namespace X11Pointer
