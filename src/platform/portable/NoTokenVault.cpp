#include "platform/PlatformServices.h"

namespace {

// Where Qt alone has no secret store: nothing is kept, so the choice to stay paired is not
// offered.
class NoTokenVault final : public TokenVault {
public:
    [[nodiscard]] bool available() const override { return false; }
    QCoro::Task<std::optional<QString>> lookup(Key) override { co_return std::nullopt; }
    QCoro::Task<bool> store(Key, QString) override { co_return false; }
    QCoro::Task<bool> remove(QString) override { co_return false; }
    QCoro::Task<bool> removeAll() override { co_return false; }
};

} // namespace

std::unique_ptr<TokenVault> makeTokenVault() {
    return std::make_unique<NoTokenVault>();
}
