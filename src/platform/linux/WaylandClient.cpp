/*
 * Sends one xdg-activation request over the Wayland connection Qt already holds. activate()
 * borrows Qt's display and the window's surface, then finds the compositor's activation global
 * through a registry made for this call alone. The registry callbacks hand the bound global back
 * through the listener's data pointer. Nothing is kept between calls, so each one pays for a
 * blocking roundtrip.
 */
#include "platform/linux/WaylandClient.h"

#include "xdg-activation-v1-client-protocol.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

namespace WaylandClient {

namespace {

wl_display* display() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native == nullptr
               ? nullptr
               : static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
}

void announced(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
    Q_UNUSED(version)
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        *static_cast<xdg_activation_v1**>(data) = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void withdrawn(void* data, wl_registry* registry, uint32_t name) {
    Q_UNUSED(data)
    Q_UNUSED(registry)
    Q_UNUSED(name)
}

const wl_registry_listener registryListener{announced, withdrawn};

} // namespace

// The prefix match takes in variants of the platform plugin's name, such as "wayland-egl", besides
// plain "wayland".
bool active() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool activate(QWindow* window, const QString& token) {
    if (!active() || window == nullptr || token.isEmpty())
        return false;
    wl_display* connection = display();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* surface =
        native == nullptr
            ? nullptr
            : static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (connection == nullptr || surface == nullptr)
        return false;
    // A queue of its own, so that nothing of Qt's is dispatched here.
    wl_event_queue* queue = wl_display_create_queue(connection);
    // The registry inherits its queue from the wrapper, so it is on the private queue from birth.
    // Moving it there after creation could let its first events land on Qt's queue.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(connection));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    xdg_activation_v1* activation = nullptr;
    wl_registry_add_listener(registry, &registryListener, &activation);
    // Blocks until the compositor has handled the registry request, so `announced` has run for its
    // globals; without a match `activation` stays null.
    wl_display_roundtrip_queue(connection, queue);
    const bool asked = activation != nullptr;
    if (asked) {
        xdg_activation_v1_activate(activation, token.toUtf8().constData(), surface);
        xdg_activation_v1_destroy(activation);
        // Requests are only buffered until a flush; this sends them without waiting for an answer.
        wl_display_flush(connection);
    }
    wl_registry_destroy(registry);
    wl_event_queue_destroy(queue);
    return asked;
}

} // namespace WaylandClient
