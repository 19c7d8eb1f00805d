#include "platform/linux/X11TimestampGuard.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
} // namespace

void X11TimestampGuard::installOnApplication() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (ofApplication() != nullptr)
        return;
    auto* guard = new X11TimestampGuard;
    guard->setParent(app);
    app->installNativeEventFilter(guard);
}

X11TimestampGuard::X11TimestampGuard() {
    // A connection of our own, so that reading the clock never takes an event meant for Qt.
    m_clock = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_clock) != 0)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_clock)).data;
    m_clockWindow = xcb_generate_id(m_clock);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_clock, 0, m_clockWindow, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    static const char name[] = "_ORRILA_SERVER_TIME";
    const Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(m_clock, xcb_intern_atom(m_clock, 0, sizeof name - 1, name), nullptr),
        &std::free);
    m_clockAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

X11TimestampGuard::~X11TimestampGuard() {
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    xcb_disconnect(m_clock);
}

bool X11TimestampGuard::isAhead(quint32 time, quint32 serverNow) {
    // X timestamps wrap around; "later" means less than half the range ahead.
    return time != XCB_CURRENT_TIME && serverNow != XCB_CURRENT_TIME &&
           qint32(time - serverNow) > 0;
}

quint32 X11TimestampGuard::serverNow() {
    if (xcb_connection_has_error(m_clock) != 0 || m_clockAtom == XCB_ATOM_NONE)
        return XCB_CURRENT_TIME;
    // The server stamps the PropertyNotify of this change with its own clock.
    xcb_change_property(m_clock, XCB_PROP_MODE_REPLACE, m_clockWindow, m_clockAtom,
                        XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(m_clock);
    while (xcb_generic_event_t* event = xcb_wait_for_event(m_clock)) {
        const Reply<xcb_generic_event_t> owned(event, &std::free);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == m_clockWindow && notify->atom == m_clockAtom)
            return notify->time;
    }
    return XCB_CURRENT_TIME;
}

bool X11TimestampGuard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    const quint32 now = serverNow();
    if (!isAhead(request->time, now))
        return false;
    // The request itself reaches Qt unchanged: the requestor matches the answer by the time it
    // asked with, and while a drag runs, Qt hands the dragged data only to a request stamped with
    // the time of its last XdndPosition, which after the first such request is that very time.
    if (!m_ahead || isAhead(request->time, *m_ahead))
        m_ahead = request->time;
    m_qtWindow = request->owner;
    if (m_dragSessions == 0)
        rewindQtClock();
    return false;
}

void X11TimestampGuard::rewindQtClock() {
    if (!m_ahead)
        return;
    const quint32 now = serverNow();
    if (isAhead(*m_ahead, now)) {
        // Queued behind the request Qt is about to handle, so they act after Qt adopted its time.
        for (const quint32 stamp : rewind(*m_ahead, now))
            stampQtClock(m_qtWindow, stamp);
        xcb_flush(m_clock);
    }
    m_ahead.reset();
}

X11TimestampGuard* X11TimestampGuard::ofApplication() {
    auto* app = QCoreApplication::instance();
    return app ? app->findChild<X11TimestampGuard*>(QString(), Qt::FindDirectChildrenOnly)
               : nullptr;
}

void X11TimestampGuard::dragSessionStarted() {
    if (X11TimestampGuard* guard = ofApplication())
        ++guard->m_dragSessions;
}

void X11TimestampGuard::dragSessionEnded() {
    X11TimestampGuard* guard = ofApplication();
    if (guard == nullptr || guard->m_dragSessions == 0)
        return;
    if (--guard->m_dragSessions == 0)
        guard->rewindQtClock();
}

std::array<quint32, 3> X11TimestampGuard::rewind(quint32 ahead, quint32 serverNow) {
    // Qt moves its clock only forward, by less than half the range at a time: the way round to the
    // server's time is more than half the range and less than all of it, so three equal steps.
    const quint32 step = (serverNow - ahead) / 3;
    return {ahead + step, ahead + 2 * step, serverNow};
}

void X11TimestampGuard::stampQtClock(quint32 window, quint32 time) {
    // An empty event mask delivers the event to the window's creator, Qt. A PropertyNotify of an
    // atom nobody watches changes nothing but the clock.
    xcb_property_notify_event_t notify{};
    notify.response_type = XCB_PROPERTY_NOTIFY;
    notify.window = window;
    notify.atom = m_clockAtom;
    notify.time = time;
    notify.state = XCB_PROPERTY_NEW_VALUE;
    xcb_send_event(m_clock, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
}
