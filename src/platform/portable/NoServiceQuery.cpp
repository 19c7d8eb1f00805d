#include "platform/PlatformServices.h"

#include <QObject>
#include <QTimer>

namespace {

// A platform without a DNS message library of its own sends nothing and says so.
class NoServiceQuery final : public ServiceQuery {
public:
    void ask(const QHostAddress&, const QString&, Done done) override {
        QTimer::singleShot(0, &m_context, [done = std::move(done)] {
            done({Outcome::unsent, {}});
        });
    }

private:
    // Ends the call with the object.
    QObject m_context;
};

} // namespace

std::unique_ptr<ServiceQuery> makeServiceQuery() {
    return std::make_unique<NoServiceQuery>();
}
