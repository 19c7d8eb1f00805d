/*
 * Checks whether a clipboard write really became the compositor's selection. The constructor sets
 * up a second data device on Qt's connection, with a private event queue, and its listeners record
 * offers and the current selection in Offers. confirm() adds a unique marker type to the data,
 * runs the write, and looks for that marker among the types of the selection the compositor then
 * reports. The listeners run only while this class dispatches its queue, in the constructor and in
 * confirm().
 */
#include "platform/linux/WaylandSelectionWatch.h"

#include "platform/linux/WaylandClient.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QUuid>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

// The offers the compositor made to the watching device, with their types, and the selection.
struct WaylandSelectionWatch::Offers {
    std::unordered_map<wl_data_offer*, QStringList> types;
    wl_data_offer* selection = nullptr;
    // Tells a selection event apart from silence: a null `selection` alone could mean either a
    // cleared clipboard or no event.
    bool selectionSent = false;
};

namespace {

using Offers = WaylandSelectionWatch::Offers;

void announced(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
    // Binds no higher than version 3, the last one these listeners are written for: an announced
    // version 2 is bound as 2, a version 5 as 3.
    if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0)
        *static_cast<wl_data_device_manager**>(data) =
            static_cast<wl_data_device_manager*>(wl_registry_bind(
                registry, name, &wl_data_device_manager_interface, std::min<uint32_t>(version, 3)));
}
void withdrawn(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{announced, withdrawn};

void offered(void* data, wl_data_offer* offer, const char* type) {
    static_cast<Offers*>(data)->types[offer].append(QString::fromUtf8(type));
}
void sourceActions(void*, wl_data_offer*, uint32_t) {}
void action(void*, wl_data_offer*, uint32_t) {}
const wl_data_offer_listener offerListener{offered, sourceActions, action};

// The type events follow right behind the new offer, so the listener has to be attached before
// this callback returns. The entry is made here so that an offer without types is also tracked and
// destroyed later.
void dataOffer(void* data, wl_data_device*, wl_data_offer* offer) {
    static_cast<Offers*>(data)->types[offer];
    wl_data_offer_add_listener(offer, &offerListener, data);
}
void enter(void*, wl_data_device*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {}
void leave(void*, wl_data_device*) {}
void motion(void*, wl_data_device*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void drop(void*, wl_data_device*) {}
// A null offer means that the selection is empty.
void selected(void* data, wl_data_device*, wl_data_offer* offer) {
    auto* offers = static_cast<Offers*>(data);
    offers->selection = offer;
    offers->selectionSent = true;
}
const wl_data_device_listener deviceListener{dataOffer, enter, leave, motion, drop, selected};

} // namespace

// Any early return leaves m_device null, which confirm() takes as having no means to check.
WaylandSelectionWatch::WaylandSelectionWatch() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!WaylandClient::active() || native == nullptr)
        return;
    m_display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* seat = static_cast<wl_seat*>(native->nativeResourceForIntegration("wl_seat"));
    if (m_display == nullptr || seat == nullptr)
        return;
    m_queue = wl_display_create_queue(m_display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(m_display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_queue);
    m_registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(m_registry, &registryListener, &m_manager);
    wl_display_roundtrip_queue(m_display, m_queue);
    if (m_manager == nullptr)
        return;
    m_offers = std::make_unique<Offers>();
    m_device = wl_data_device_manager_get_data_device(m_manager, seat);
    wl_data_device_add_listener(m_device, &deviceListener, m_offers.get());
    // Lets the device request reach the compositor and takes in whatever selection it reports at
    // once.
    wl_display_roundtrip_queue(m_display, m_queue);
}

// Proxies go before the queue they are attached to. The display belongs to Qt, so it is only
// flushed, which sends the destruction requests still buffered.
WaylandSelectionWatch::~WaylandSelectionWatch() {
    if (m_offers != nullptr)
        forgetOffersBut(nullptr);
    if (m_device != nullptr) {
        if (wl_data_device_get_version(m_device) >= WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
            wl_data_device_release(m_device);
        else
            wl_data_device_destroy(m_device);
    }
    if (m_manager != nullptr)
        wl_data_device_manager_destroy(m_manager);
    if (m_registry != nullptr)
        wl_registry_destroy(m_registry);
    if (m_display != nullptr)
        wl_display_flush(m_display);
    if (m_queue != nullptr)
        wl_event_queue_destroy(m_queue);
}

// Destroys every tracked offer except `kept`; null matches no entry, so it clears them all.
void WaylandSelectionWatch::forgetOffersBut(const void* kept) {
    for (auto it = m_offers->types.begin(); it != m_offers->types.end();) {
        if (it->first == kept) {
            ++it;
            continue;
        }
        wl_data_offer_destroy(it->first);
        it = m_offers->types.erase(it);
    }
}

// Empty when there is no device to check with, though the write still runs; otherwise whether the
// marker came back in a selection reported after the write.
std::optional<bool> WaylandSelectionWatch::confirm(QMimeData* data,
                                                   const std::function<void()>& write) {
    if (m_device == nullptr) {
        write();
        return std::nullopt;
    }
    // A fresh UUID for each call keeps an earlier copy with the same content from passing for this
    // one.
    const QString marker = QStringLiteral("application/x-orrila-copy-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces);
    data->setData(marker, {});
    // What came since the last change is old news.
    wl_display_dispatch_queue_pending(m_display, m_queue);
    // Reset after the pending events are dispatched and before the write, so that only a selection
    // event handled from here on counts.
    m_offers->selectionSent = false;
    write();
    // The compositor handles a connection's requests in order, so those write() made on this
    // connection are dealt with before the roundtrip ends.
    wl_display_roundtrip_queue(m_display, m_queue);
    const auto it = m_offers->types.find(m_offers->selection);
    const bool taken =
        m_offers->selectionSent && it != m_offers->types.end() && it->second.contains(marker);
    // The current selection's offer stays, since the next confirm() may still look it up if no new
    // selection arrives.
    forgetOffersBut(m_offers->selection);
    return taken;
}
