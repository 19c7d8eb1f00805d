#include "platform/ColorScheme.h"

namespace {

// Where the desktop's preference is not read, Qt's palette alone decides.
class NoColorScheme final : public ColorScheme {
public:
    [[nodiscard]] Preference preference() const override { return Preference::none; }
};

} // namespace

std::unique_ptr<ColorScheme> makeColorScheme() {
    return std::make_unique<NoColorScheme>();
}
