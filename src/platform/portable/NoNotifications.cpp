#include "platform/PlatformServices.h"

namespace {

// Where Qt alone has no notifications: a note is not shown, and no action comes back.
class NoNotifications final : public DesktopNotifications {
public:
    void show(const Note&) override {}
};

} // namespace

std::unique_ptr<DesktopNotifications> makeDesktopNotifications() {
    return std::make_unique<NoNotifications>();
}
