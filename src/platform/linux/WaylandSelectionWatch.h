#pragma once

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
struct wl_data_device;
struct wl_data_device_manager;
struct wl_display;
struct wl_event_queue;
struct wl_registry;

// Whether a Wayland compositor took a clipboard change: what Qt's client does not tell. Qt
// announces a change as soon as it made it, and announces as a change too the selection the
// compositor sends again whenever the keyboard comes back; a refusal is never sent. So this
// program keeps a data device of its own, beside Qt's, on an event queue of its own, and reads the
// compositor's answer there. It is made before the window gets the keyboard, as some compositors
// (mutter) tell the selection only to the devices the client had when the focus came.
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

    struct Offers;

private:
    void forgetOffersBut(const void* kept);

    wl_display* m_display = nullptr;
    wl_event_queue* m_queue = nullptr;
    wl_registry* m_registry = nullptr;
    wl_data_device_manager* m_manager = nullptr;
    wl_data_device* m_device = nullptr;
    std::unique_ptr<Offers> m_offers;
};
