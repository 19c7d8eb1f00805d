#include "platform/PlatformServices.h"

namespace {

// A platform without checks of its own says so, rather than that nothing is wrong.
class NoSystemCheck final : public SystemCheck {
public:
    QList<Finding> findings(const Seen&) override {
        return {{QStringLiteral("unchecked"),
                 QStringLiteral("This build does not check this computer\u2019s network setup."),
                 {}}};
    }
};

} // namespace

std::unique_ptr<SystemCheck> makeSystemCheck() {
    return std::make_unique<NoSystemCheck>();
}
