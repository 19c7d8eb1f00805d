/*
 * Finds out from the X server which window owns a selection and whether that window belongs to a
 * given connection. The name is first turned into an atom, then the owner is asked for, then the
 * owner's id is compared with the connection's id range. A false is an answer from the server;
 * nullopt means that it could not be asked or did not reply.
 */
#include "platform/linux/X11Selection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace X11Selection {

namespace {
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
} // namespace

std::optional<bool> ownedBy(xcb_connection_t* connection, const QByteArray& selection) {
    if (connection == nullptr || xcb_connection_has_error(connection) != 0)
        return std::nullopt;
    // The 1 asks only for an atom that exists already, so the question does not create one.
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 1, uint16_t(selection.size()), selection.constData()),
            nullptr),
        &std::free);
    if (!atom)
        return std::nullopt;
    if (atom->atom == XCB_ATOM_NONE)
        return false; // never interned, so never owned
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &std::free);
    if (!owner)
        return std::nullopt;
    if (owner->owner == XCB_NONE)
        return false;
    // Every resource a client creates carries the client's id base in the bits outside its mask.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // With base 0x04a00000 and mask 0x001fffff, owner 0x04a00007 reduces to 0x04a00000 and is
    // ours.
    return (owner->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

std::optional<bool> ownedByThisApplication(const QByteArray& selection) {
#if QT_CONFIG(xcb)
    const auto* app = qGuiApp;
    if (app == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    const auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr)
        return std::nullopt;
    return ownedBy(x11->connection(), selection);
#else
    Q_UNUSED(selection)
    return std::nullopt;
#endif
}

} // namespace X11Selection
