// The connection doctor of the main window (offscreen) against the system of ./test's namespace:
// once it ran, its panel follows the Avahi daemon going and coming back by itself.
#include "support/NamespaceAvahi.h"
#include "support/WindowFixture.h"

#include "ui/ConnectionDoctor.h"

#include <QQmlEngine>

namespace {

constexpr int patienceMs = 30000;

// Starts the namespace's daemon again however the test ends, for the tests after it.
struct DaemonBack {
    ~DaemonBack() {
        if (!NamespaceAvahi::running()) {
            EXPECT_TRUE(NamespaceAvahi::start(patienceMs));
        }
    }
};

} // namespace

class DoctorOnThisSystem : public WindowFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("ORRILA_AVAHI") ||
            NamespaceAvahi::configuration().isEmpty())
            GTEST_SKIP() << "needs the Avahi daemon of a private network namespace: run ./test";
        WindowFixture::SetUp();
    }
    ConnectionDoctor* doctor() const {
        return engine->singletonInstance<ConnectionDoctor*>(qmlTypeId("Orrila", 1, 0, "Doctor"));
    }
    // The problem of the Avahi card the panel shows; empty without one.
    QString avahiProblem() const {
        if (!isShown(QStringLiteral("finding.avahi")))
            return {};
        for (const Finding& finding : doctor()->findings())
            if (finding.check == QLatin1String("avahi"))
                return finding.problem;
        return {};
    }
};

TEST_F(DoctorOnThisSystem, TheOpenPanelFollowsTheDaemonGoingAndComingBack) {
    ASSERT_TRUE(NamespaceAvahi::running());
    doctor()->setOfferDelayMs(0);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("doctorButton")); }));
    ASSERT_TRUE(click(QStringLiteral("doctorButton")));
    ASSERT_TRUE(waitUntil([&] { return doctor()->done() && !doctor()->running(); }, patienceMs));
    settle();
    EXPECT_EQ(avahiProblem(), QString());

    const DaemonBack back;
    ASSERT_TRUE(NamespaceAvahi::stop(patienceMs));
    EXPECT_TRUE(waitUntil([&] { return avahiProblem().contains("is not running"); }, patienceMs))
        << avahiProblem().toStdString();

    ASSERT_TRUE(NamespaceAvahi::start(patienceMs));
    EXPECT_TRUE(waitUntil(
        [&] { return avahiProblem().isEmpty() && doctor()->done() && !doctor()->running(); },
        patienceMs))
        << avahiProblem().toStdString();
    EXPECT_EQ(contentName(), "emptyState");
}
