/*
 * Asks the X server whether button 1 is held at this moment, over a connection passed in or over
 * the one Qt holds for the application; a step that cannot get an answer gives nullopt, so false
 * means the server replied and the button is up.
 */
#include "platform/linux/X11Pointer.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace X11Pointer {

std::optional<bool> primaryButtonDown(xcb_connection_t* connection) {
    if (connection == nullptr || xcb_connection_has_error(connection) != 0)
        return std::nullopt;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Without a screen there is no root window to read below.
    if (screens.rem == 0)
        return std::nullopt;
    // The button mask is the pointer's, whatever window it is asked relative to.
    const xcb_query_pointer_cookie_t cookie = xcb_query_pointer(connection, screens.data->root);
    // Waits for the server's answer; xcb leaves freeing the reply to the caller.
    const std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return std::nullopt;
    return (reply->mask & XCB_BUTTON_MASK_1) != 0;
}

std::optional<bool> primaryButtonDown() {
#if QT_CONFIG(xcb)
    const auto* app = qGuiApp;
    if (app == nullptr)
        return std::nullopt;
    const auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr)
        return std::nullopt;
    return primaryButtonDown(x11->connection());
#else
    return std::nullopt;
#endif
}

} // namespace X11Pointer
