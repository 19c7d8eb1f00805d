// A hand on the mouse for a headless wlroots compositor, whose seat has no pointer of its own: a
// virtual pointer (zwlr_virtual_pointer_v1) that plays the gesture given on the command line, at
// a human pace. Positions are pixels in the compositor's layout of outputs.
//
//   orrila_virtual_pointer WIDTH HEIGHT STEP...
//   STEP: move X Y | press | release | wait MS | hold
//
// `hold` prints "held" once the compositor has every earlier step, and keeps the pointer on the
// seat until standard input ends, as a tablet's touch stays when a finger lifts.
//
// Not part of the product: the accessibility walk under sway drags a tile into a file manager
// with it, and the clipboard's test taps a window on a seat without a keyboard.

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// The protocol's two interfaces as libwayland needs them to marshal requests. Debian ships no
// description of them to generate from; only the requests used here and their signatures
// matter, and the opcodes follow the protocol's order of requests.
extern const wl_interface virtualPointerInterface;
const wl_interface* createTypes[] = {&wl_seat_interface, &virtualPointerInterface};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message managerRequests[] = {{"create_virtual_pointer", "?on", createTypes},
                                      {"destroy", "", noTypes}};
const wl_interface managerInterface = {
    "zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};
const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes}};
const wl_interface virtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9,
                                              pointerRequests,           0, nullptr};

enum PointerRequest : uint32_t { MotionAbsolute = 1, Button = 2, Frame = 4, Destroy = 8 };

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

void announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr)
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, managerInterface.name) == 0)
        globals->manager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
}

void removed(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {announced, removed};

uint32_t now() {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

class Hand {
public:
    Hand(wl_display* display, wl_proxy* pointer, uint32_t width, uint32_t height)
        : m_display(display), m_pointer(pointer), m_width(width), m_height(height) {}

    // Moves in steps of at most 8 pixels, one frame each, as a hand moving the mouse does.
    void moveTo(int x, int y) {
        if (m_x < 0) {
            place(x, y);
            return;
        }
        const int steps = std::max(1, std::max(std::abs(x - m_x), std::abs(y - m_y)) / 8);
        const int fromX = m_x;
        const int fromY = m_y;
        for (int i = 1; i <= steps; ++i)
            place(fromX + (x - fromX) * i / steps, fromY + (y - fromY) * i / steps);
    }
    void button(bool pressed) {
        wl_proxy_marshal_flags(m_pointer, Button, nullptr, 1, 0, now(), BTN_LEFT,
                               pressed ? WL_POINTER_BUTTON_STATE_PRESSED
                                       : WL_POINTER_BUTTON_STATE_RELEASED);
        frame();
    }

private:
    void place(int x, int y) {
        m_x = x;
        m_y = y;
        wl_proxy_marshal_flags(m_pointer, MotionAbsolute, nullptr, 1, 0, now(), uint32_t(x),
                               uint32_t(y), m_width, m_height);
        frame();
    }
    void frame() {
        wl_proxy_marshal_flags(m_pointer, Frame, nullptr, 1, 0);
        wl_display_roundtrip(m_display);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }

    wl_display* m_display;
    wl_proxy* m_pointer;
    uint32_t m_width;
    uint32_t m_height;
    int m_x = -1;
    int m_y = -1;
};

int usage() {
    std::fprintf(stderr, "usage: orrila_virtual_pointer WIDTH HEIGHT "
                         "(move X Y | press | release | wait MS | hold)...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::vector<std::string> steps(argv + 3, argv + argc);
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "orrila_virtual_pointer: no Wayland display\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (globals.manager == nullptr) {
        std::fprintf(stderr, "orrila_virtual_pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    auto* pointer = static_cast<wl_proxy*>(wl_proxy_marshal_flags(
        globals.manager, 0, &virtualPointerInterface, 1, 0, globals.seat, nullptr));
    // The seat gains its pointer now; give clients a moment to take it before the first move.
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    Hand hand(display, pointer, uint32_t(std::atoi(argv[1])), uint32_t(std::atoi(argv[2])));
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == "move" && i + 2 < steps.size()) {
            hand.moveTo(std::atoi(steps[i + 1].c_str()), std::atoi(steps[i + 2].c_str()));
            i += 2;
        } else if (steps[i] == "press" || steps[i] == "release") {
            hand.button(steps[i] == "press");
        } else if (steps[i] == "hold") {
            wl_display_roundtrip(display);
            std::printf("held\n");
            std::fflush(stdout);
            std::cin.ignore(std::numeric_limits<std::streamsize>::max());
        } else if (steps[i] == "wait" && i + 1 < steps.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(steps[++i].c_str())));
        } else {
            return usage();
        }
    }
    wl_proxy_marshal_flags(pointer, Destroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
