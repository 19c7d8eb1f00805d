// The connection doctor of the main window (offscreen) against the system of ./test's namespace:
// once it ran, its panel follows the Avahi daemon going and coming back by itself.
#include "support/DoctorWindow.h"
#include "support/NamespaceAvahi.h"

#include <QProcess>

namespace {

constexpr int patienceMs = DoctorWindow::patienceMs;

// Starts the namespace's daemon again however the test ends, for the tests after it.
struct DaemonBack {
    ~DaemonBack() {
        if (!NamespaceAvahi::running()) {
            EXPECT_TRUE(NamespaceAvahi::start(patienceMs));
        }
    }
};

// `ip` with these arguments in ./test's namespace; true when it succeeded.
bool ip(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("ip"), arguments);
    return process.waitForFinished(patienceMs) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A connection with multicast in the namespace (a veth pair: both ends stay inside it), gone
// again however the test ends.
struct NamespaceLink {
    static constexpr const char* name = "orrila-doc0";
    ~NamespaceLink() { ip({"link", "delete", name}); }
    bool add() {
        return ip({"link", "add", name, "type", "veth", "peer", "name", "orrila-doc1"}) &&
               ip({"address", "add", "10.38.9.1/24", "dev", name}) &&
               ip({"link", "set", "orrila-doc1", "up"}) &&
               ip({"link", "set", name, "multicast", "on", "up"});
    }
};

} // namespace

class DoctorOnThisSystem : public DoctorWindow {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("ORRILA_AVAHI") ||
            NamespaceAvahi::configuration().isEmpty())
            GTEST_SKIP() << "needs the Avahi daemon of a private network namespace: run ./test";
        DoctorWindow::SetUp();
        doctor()->setOfferDelayMs(0);
    }
    // The problem of the check's card the panel shows; empty without one.
    QString problemShown(const QString& check) const {
        if (!isShown(QStringLiteral("finding.") + check))
            return {};
        for (const Finding& finding : doctor()->findings())
            if (finding.check == check)
                return finding.problem;
        return {};
    }
    QString avahiProblem() const { return problemShown(QStringLiteral("avahi")); }
};

TEST_F(DoctorOnThisSystem, TheOpenPanelFollowsTheDaemonGoingAndComingBack) {
    ASSERT_TRUE(NamespaceAvahi::running());
    ASSERT_TRUE(runDoctor());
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

// The namespace has loopback alone, which the doctor says; a connection that comes up is seen
// by itself, and so is its going. (Well inside the periodic check's 30 s: the kernel's note.)
TEST_F(DoctorOnThisSystem, TheOpenPanelFollowsAConnectionComingAndGoing) {
    ASSERT_TRUE(runDoctor());
    const QString loopbackOnly = QStringLiteral("no network interface besides loopback");
    ASSERT_TRUE(problemShown(QStringLiteral("interfaces")).contains(loopbackOnly))
        << problemShown(QStringLiteral("interfaces")).toStdString();

    {
        NamespaceLink link;
        ASSERT_TRUE(link.add());
        EXPECT_TRUE(waitUntil([&] { return problemShown(QStringLiteral("interfaces")).isEmpty(); }))
            << problemShown(QStringLiteral("interfaces")).toStdString();
    }
    EXPECT_TRUE(waitUntil([&] {
        return problemShown(QStringLiteral("interfaces")).contains(loopbackOnly);
    })) << problemShown(QStringLiteral("interfaces")).toStdString();
}
