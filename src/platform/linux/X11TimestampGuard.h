#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <array>
#include <memory>
#include <optional>

struct xcb_connection_t;

// Keeps timestamps from the X server's future out of Qt's idea of the current X time.
//
// A drop target asks the drag source for the dragged data with a SelectionRequest that carries a
// timestamp of the target's choosing; pcmanfm (libfm) passes the wall clock in seconds since 1970
// there, not an X server time. Qt's xcb plugin adopts the newest timestamp of every selection
// request as its current X time, and its current X time only ever moves forward, so after one such
// drop it stays far ahead of the server's clock. Every later SetSelectionOwner then carries a time
// the server takes for the future and ignores: the clipboard is never owned again until restart.
//
// This filter sees each SelectionRequest before Qt does and, when its time lies ahead of the
// server's clock, has Qt's clock set back to the server's right after Qt handled the request, or,
// during a drag session of ours, when the session ends: Qt's drag code relies on the adopted time
// to answer the drop target's requests while the drag runs.
class X11TimestampGuard final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Installs one guard on the application (owned by it) when it runs on X11; else nothing.
    static void installOnApplication();

    // A drag session of this application starts or ends (DragSessionScope).
    static void dragSessionStarted();
    static void dragSessionEnded();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Whether a requestor's `time` lies ahead of `serverNow` (both X timestamps, which wrap).
    [[nodiscard]] static bool isAhead(quint32 time, quint32 serverNow);
    // The timestamps that take a clock which only moves forward from `ahead` to `serverNow`.
    [[nodiscard]] static std::array<quint32, 3> rewind(quint32 ahead, quint32 serverNow);

private:
    X11TimestampGuard();
    ~X11TimestampGuard() override;
    // The server's clock now, read over a connection of our own; 0 when it cannot be read.
    [[nodiscard]] quint32 serverNow();
    [[nodiscard]] static X11TimestampGuard* ofApplication();
    // Sets Qt's clock back to the server's when it was seen ahead.
    void rewindQtClock();
    // Queues an event stamped `time` to `window`, a window of Qt's own.
    void stampQtClock(quint32 window, quint32 time);

    xcb_connection_t* m_clock = nullptr;
    quint32 m_clockWindow = 0;
    quint32 m_clockAtom = 0;
    // The newest time ahead of the server's that Qt adopted, until it is set back.
    std::optional<quint32> m_ahead;
    quint32 m_qtWindow = 0;
    int m_dragSessions = 0;
};
