#include "platform/PlatformServices.h"

// Without signals of its own the doctor reads again only on its periodic check.
std::unique_ptr<SystemWatch> makeSystemWatch() {
    return std::make_unique<SystemWatch>();
}
