/*
 * Follows the Wayland clipboard through a data device of its own on Qt's connection, with a
 * private event queue that is dispatched only from here. The listeners fill Offers; the methods
 * first dispatch the queue or make a round trip, then read what was recorded. confirm tells
 * whether a clipboard write became the selection, readText fetches another program's text, and
 * seatHasKeyboard reads the seat's capabilities. Without a data device, confirm still writes but
 * cannot tell, and readText has no answer.
 */
#include "platform/linux/WaylandSelectionWatch.h"

#include "platform/linux/WaylandClient.h"
#include "protocol/PhoneClient.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QUuid>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <unordered_map>

// The offers the compositor made to the watching device, with their types, and the selection;
// the seat's capabilities.
struct WaylandSelectionWatch::Offers {
    // Every offer announced gets an entry, which also serves as the list of proxies still to be
    // destroyed.
    std::unordered_map<wl_data_offer*, QStringList> types;
    wl_data_offer* selection = nullptr;
    // Tells a selection event that came from none at all; a null selection alone cannot, as it
    // also stands for an empty clipboard.
    bool selectionSent = false;
    // Empty until the seat's first capabilities event.
    std::optional<uint32_t> capabilities;
};

namespace {

using Offers = WaylandSelectionWatch::Offers;

QString markerPrefix() {
    return QStringLiteral("application/x-orrila-copy-");
}

// What the registry announces that the watch binds.
struct Globals {
    wl_data_device_manager* manager = nullptr;
    // Zero means no seat has been announced yet.
    uint32_t seatName = 0;
};

void announced(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0)
        globals->manager = static_cast<wl_data_device_manager*>(wl_registry_bind(
            registry, name, &wl_data_device_manager_interface, std::min<uint32_t>(version, 3)));
    // The first seat is the one Qt uses.
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seatName == 0)
        globals->seatName = name;
}
// Events of no interest still need a function: libwayland aborts when an event meets a null
// listener entry.
void withdrawn(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{announced, withdrawn};

void offered(void* data, wl_data_offer* offer, const char* type) {
    static_cast<Offers*>(data)->types[offer].append(QString::fromUtf8(type));
}
void sourceActions(void*, wl_data_offer*, uint32_t) {}
void action(void*, wl_data_offer*, uint32_t) {}
const wl_data_offer_listener offerListener{offered, sourceActions, action};

void dataOffer(void* data, wl_data_device*, wl_data_offer* offer) {
    // Creates the entry even if no type follows, so that forgetOffersBut finds the offer. The
    // listener has to be added now, because the type events come right after this one.
    static_cast<Offers*>(data)->types[offer];
    wl_data_offer_add_listener(offer, &offerListener, data);
}
void enter(void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {}
void leave(void*, wl_data_device*) {}
void motion(void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void drop(void*, wl_data_device*) {}
void selected(void* data, wl_data_device*, wl_data_offer* offer) {
    auto* offers = static_cast<Offers*>(data);
    // Null when the clipboard is empty. Otherwise it is an offer that dataOffer has already
    // entered, with its types.
    offers->selection = offer;
    offers->selectionSent = true;
}
const wl_data_device_listener deviceListener{dataOffer, enter, leave, motion, drop, selected};

void capabilities(void* data, wl_seat*, uint32_t value) {
    static_cast<Offers*>(data)->capabilities = value;
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener{capabilities, seatName};

// The bytes an offer's owner writes for `type`, read to their end or one byte past what a phone
// takes (enough to tell the text is too long); nothing when the owner has not finished within a
// while (it may be hung, trickling, or this very thread).
std::optional<QByteArray> receive(wl_display* display, wl_data_offer* offer, const QString& type) {
    // One deadline for the whole transfer, not for each read, so an owner that sends a byte now
    // and then cannot stretch it.
    const QDeadlineTimer deadline(2000);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    wl_data_offer_receive(offer, type.toUtf8().constData(), fds[1]);
    // Sends the request out now; the loop below only polls the pipe, and the request could
    // otherwise sit in the connection's buffer.
    wl_display_flush(display);
    // The owner gets a duplicate of this end. While a copy stayed open here, read would never
    // report the end of the data.
    close(fds[1]);
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        pollfd ready{fds[0], POLLIN, 0};
        // The remaining time falls to 0 once the deadline has passed, so poll then returns at once
        // and the loop ends with nothing.
        const int polled = poll(&ready, 1, int(deadline.remainingTime()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the data: what was gathered is complete, even if empty. A negative
        // count is a failure, and the part already read is dropped.
        if (n <= 0) {
            close(fds[0]);
            if (n < 0)
                return std::nullopt;
            return bytes;
        }
        bytes.append(buffer, n);
        if (bytes.size() > PhoneClient::clipboardLimitBytes) {
            close(fds[0]);
            return bytes;
        }
    }
    close(fds[0]);
    return std::nullopt;
}

} // namespace

WaylandSelectionWatch::WaylandSelectionWatch() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    // Each early return in this constructor leaves the device unset, which confirm and readText
    // take to mean there is no watch.
    if (!WaylandClient::active() || native == nullptr)
        return;
    m_display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* seat = static_cast<wl_seat*>(native->nativeResourceForIntegration("wl_seat"));
    if (m_display == nullptr || seat == nullptr)
        return;
    m_queue = wl_display_create_queue(m_display);
    // The wrapper puts the registry on the private queue from its creation without moving Qt's own
    // display proxy. What is bound through the registry inherits that queue, and so do the device
    // and its offers.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(m_display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_queue);
    m_registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    Globals globals;
    wl_registry_add_listener(m_registry, &registryListener, &globals);
    // Once this returns, the compositor's first list of globals has been handled and the manager
    // is known, if there is one.
    wl_display_roundtrip_queue(m_display, m_queue);
    m_manager = globals.manager;
    if (m_manager == nullptr)
        return;
    m_offers = std::make_unique<Offers>();
    // A seat object of the watch's own, for its capabilities: Qt's has Qt's listener.
    if (globals.seatName != 0) {
        m_seat = static_cast<wl_seat*>(
            wl_registry_bind(m_registry, globals.seatName, &wl_seat_interface, 1));
        wl_seat_add_listener(m_seat, &seatListener, m_offers.get());
    }
    // Takes Qt's seat object as argument, but its queue comes from the manager, so its events do
    // not reach Qt's listeners.
    m_device = wl_data_device_manager_get_data_device(m_manager, seat);
    wl_data_device_add_listener(m_device, &deviceListener, m_offers.get());
    // Brings in the seat's capabilities, and the selection if the compositor sends one, before the
    // first use.
    wl_display_roundtrip_queue(m_display, m_queue);
}

WaylandSelectionWatch::~WaylandSelectionWatch() {
    // No proxy may outlive its queue: offers still waiting on it are taken in and destroyed first.
    if (m_device != nullptr)
        wl_display_roundtrip_queue(m_display, m_queue);
    if (m_offers != nullptr)
        forgetOffersBut(nullptr);
    if (m_device != nullptr) {
        if (wl_data_device_get_version(m_device) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
            wl_data_device_release(m_device);
        else
            wl_data_device_destroy(m_device);
    }
    if (m_seat != nullptr) {
        if (wl_seat_get_version(m_seat) >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(m_seat);
        else
            wl_seat_destroy(m_seat);
    }
    if (m_manager != nullptr)
        wl_data_device_manager_destroy(m_manager);
    if (m_registry != nullptr)
        wl_registry_destroy(m_registry);
    // The display belongs to Qt, so it is flushed to send the requests above, not disconnected.
    // The queue goes last, after the proxies attached to it.
    if (m_display != nullptr)
        wl_display_flush(m_display);
    if (m_queue != nullptr)
        wl_event_queue_destroy(m_queue);
}

void WaylandSelectionWatch::forgetOffersBut(const void* kept) {
    // With null as the one to keep, every offer is destroyed. erase returns the next entry, so
    // only the kept one needs a step of its own.
    for (auto it = m_offers->types.begin(); it != m_offers->types.end();) {
        if (it->first == kept) {
            ++it;
            continue;
        }
        wl_data_offer_destroy(it->first);
        it = m_offers->types.erase(it);
    }
}

std::optional<bool> WaylandSelectionWatch::confirm(QMimeData* data,
                                                   const std::function<void()>& write) {
    if (m_device == nullptr) {
        write();
        return std::nullopt;
    }
    // A new marker for each call tells this write from an earlier one: copying the same text twice
    // gives two different types.
    const QString marker = markerPrefix() + QUuid::createUuid().toString(QUuid::WithoutBraces);
    data->setData(marker, {});
    // What came since the last change is old news.
    wl_display_dispatch_queue_pending(m_display, m_queue);
    // Reset after the old events are dispatched and before the write, so that only a later
    // selection event can set it.
    m_offers->selectionSent = false;
    write();
    // When the round trip ends, the compositor has handled the requests sent before it on this
    // connection, and its selection events have been dispatched here.
    wl_display_roundtrip_queue(m_display, m_queue);
    const auto it = m_offers->types.find(m_offers->selection);
    // False when no selection event came, when the clipboard is empty or when the current offer
    // lacks the marker, as another program's would.
    const bool taken =
        m_offers->selectionSent && it != m_offers->types.end() && it->second.contains(marker);
    forgetOffersBut(m_offers->selection);
    return taken;
}

std::optional<QString> WaylandSelectionWatch::readText() {
    if (m_device == nullptr)
        return std::nullopt;
    wl_display_roundtrip_queue(m_display, m_queue);
    forgetOffersBut(m_offers->selection);
    const auto it = m_offers->types.find(m_offers->selection);
    // An empty string means there is no text to be had; nullopt is kept for cases where the watch
    // has no answer of its own.
    if (m_offers->selection == nullptr || it == m_offers->types.end())
        return QString();
    // This program's own change: Qt has its data.
    if (std::any_of(it->second.cbegin(), it->second.cend(),
                    [](const QString& type) { return type.startsWith(markerPrefix()); }))
        return std::nullopt;
    for (const QString& type :
         {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")}) {
        if (!it->second.contains(type))
            continue;
        // The first type on offer decides: if reading it fails or takes too long the result is an
        // empty string, and plain text is not tried after it.
        const std::optional<QByteArray> bytes = receive(m_display, m_offers->selection, type);
        return bytes ? QString::fromUtf8(*bytes) : QString();
    }
    return QString();
}

std::optional<bool> WaylandSelectionWatch::seatHasKeyboard() {
    if (m_seat == nullptr)
        return std::nullopt;
    // Handles only events already read from the connection, so unlike a round trip it does not
    // wait for the compositor.
    wl_display_dispatch_queue_pending(m_display, m_queue);
    if (!m_offers->capabilities)
        return std::nullopt;
    return (*m_offers->capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
}
