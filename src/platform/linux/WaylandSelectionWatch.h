#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
struct wl_data_device;
struct wl_data_device_manager;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_seat;

// Whether a Wayland compositor took a clipboard change: what Qt's client does not tell. Qt
// announces a change as soon as it made it, and announces as a change too the selection the
// compositor sends again whenever the keyboard comes back; a refusal is never sent. So this
// program keeps a data device of its own, beside Qt's, on an event queue of its own, and reads the
// compositor's answer there.
//
// mutter keeps one data device per client and seat: the one made last while the client had no
// keyboard focus, here this one, as Qt's is made when the application starts. From then on
// mutter sends Qt's device no selection at all, so the desktop's clipboard is read here too.
class WaylandSelectionWatch {
public:
    // Nothing is watched when the application is not a Wayland client.
    WaylandSelectionWatch();
    ~WaylandSelectionWatch();
    WaylandSelectionWatch(const WaylandSelectionWatch&) = delete;
    WaylandSelectionWatch& operator=(const WaylandSelectionWatch&) = delete;

    // Runs `write`, a change of the clipboard to `data`, and answers whether the compositor made
    // it the selection. `data` first gets a type of this change alone (a marker): the compositor
    // sends the focused client, which is this program only when it may set the selection at all,
    // an offer of the new selection, and it is this change when it carries the marker. Nothing
    // when nothing is watched (`write` has run, `data` is unchanged).
    [[nodiscard]] std::optional<bool> confirm(QMimeData* data, const std::function<void()>& write);

    // The plain text of the selection the compositor last sent this device (empty when it holds
    // none, or when its owner does not answer within a while). Nothing when nothing is watched,
    // or when the selection carries a marker, a change of this program's (Qt has its data).
    [[nodiscard]] std::optional<QString> readText();

    // Whether the seat has a keyboard; nothing when unknown.
    [[nodiscard]] std::optional<bool> seatHasKeyboard();

    struct Offers;

private:
    void forgetOffersBut(const void* kept);

    wl_display* m_display = nullptr;
    wl_event_queue* m_queue = nullptr;
    wl_registry* m_registry = nullptr;
    wl_data_device_manager* m_manager = nullptr;
    wl_seat* m_seat = nullptr;
    wl_data_device* m_device = nullptr;
    std::unique_ptr<Offers> m_offers;
};
