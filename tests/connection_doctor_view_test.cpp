// The connection doctor in the main window (offscreen): offered after the wait or at once when the
// search failed, and showing what it found. Without an Avahi daemon it runs against this system in
// a child process whose system bus has no Avahi on it (or is not there at all).
#include "support/WindowFixture.h"
#include "support/WithoutAvahi.h"

#include "platform/linux/doctor/LinuxSystemCheck.h"
#include "ui/ConnectionDoctor.h"
#include "ui/ViewRules.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QQmlEngine>
#include <algorithm>

namespace {

constexpr int patienceMs = 30000;

QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findIn(child, name))
            return found;
    return nullptr;
}

// Hands out prepared facts and keeps the phones it was asked to try.
class CannedReader : public SystemReader {
public:
    explicit CannedReader(SystemFacts facts) : m_facts(std::move(facts)) {}
    SystemFacts read(const QList<PhoneAddress>& phones) override {
        QMutexLocker lock(&mutex);
        asked = phones;
        return m_facts;
    }
    QMutex mutex;
    QList<PhoneAddress> asked;

private:
    SystemFacts m_facts;
};

SystemFacts healthySystem() {
    SystemFacts facts;
    facts.avahi = {true, true, true};
    facts.names = {QStringLiteral("hosts: files mdns4_minimal [NOTFOUND=return] dns"), true};
    facts.interfaces = {{"lo", true, true, true, true, true},
                        {"wlp2s0", true, true, true, false, true}};
    return facts;
}

} // namespace

class DoctorView : public WindowFixture {
protected:
    ConnectionDoctor* doctor() const {
        return engine->singletonInstance<ConnectionDoctor*>(qmlTypeId("Orrila", 1, 0, "Doctor"));
    }
    QString problemOf(const QString& check) const {
        QQuickItem* card = item(QStringLiteral("finding.") + check);
        if (!card)
            return {};
        return findIn(card, QStringLiteral("findingProblem"))->property("text").toString();
    }
    QString fixOf(const QString& check) const {
        QQuickItem* card = item(QStringLiteral("finding.") + check);
        if (!card)
            return {};
        return findIn(card, QStringLiteral("findingFix"))->property("text").toString();
    }
    bool runDoctor() {
        if (!waitUntil([&] { return isShown(QStringLiteral("doctorButton")); }) ||
            !click(QStringLiteral("doctorButton")))
            return false;
        const bool done =
            waitUntil([&] { return doctor()->done() && !doctor()->running(); }, patienceMs);
        settle();
        return done;
    }
};

TEST_F(DoctorView, OffersTheDoctorOnceNoPhoneShowedUpForAWhile) {
    ASSERT_EQ(contentName(), "emptyState");
    ASSERT_NE(doctor(), nullptr);
    EXPECT_EQ(doctor()->offerDelayMs(), 10000);
    EXPECT_FALSE(isShown(QStringLiteral("doctorButton")));
    doctor()->setOfferDelayMs(200);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("doctorButton")); }));
    EXPECT_EQ(find(QStringLiteral("doctorButton"))->property("text"),
              u"Why isn't my phone showing up?"_qs);
}

TEST_F(DoctorView, OffersTheDoctorAtOnceWhenTheSearchFailed) {
    EXPECT_FALSE(isShown(QStringLiteral("doctorButton")));
    discovery->searchNotStarted();
    settle();
    EXPECT_TRUE(isShown(QStringLiteral("doctorButton")));
}

TEST_F(DoctorView, TriesTheFoundPhonesAndShowsOnlyWhatFails) {
    SystemFacts facts = healthySystem();
    facts.phones = {{"Pixel of Ada", "pixel-ada.local", 8443, PhoneReachFacts::Outcome::refused}};
    auto reader = std::make_unique<CannedReader>(facts);
    CannedReader* canned = reader.get();
    doctor()->useCheck(std::make_unique<LinuxSystemCheck>(std::move(reader)));
    // Two phones: neither is chosen, so the window keeps looking.
    Phone ada = FakePhone().phone(QStringLiteral("p1"));
    ada.name = QStringLiteral("Pixel of Ada");
    ada.host = QStringLiteral("pixel-ada.local");
    ada.port = 8443;
    Phone bob = FakePhone().phone(QStringLiteral("p2"));
    publish({ada, bob});
    discovery->searchNotStarted();
    ASSERT_EQ(contentName(), "emptyState");
    ASSERT_TRUE(runDoctor());
    {
        QMutexLocker lock(&canned->mutex);
        ASSERT_EQ(canned->asked.size(), 2);
        EXPECT_EQ(canned->asked.at(0).host, "pixel-ada.local");
        EXPECT_EQ(canned->asked.at(0).port, 8443);
    }
    EXPECT_TRUE(isShown(QStringLiteral("doctorFindings")));
    // The list takes the height of its cards, up to its limit.
    ASSERT_TRUE(waitUntil([&] {
        const QQuickItem* card = item(QStringLiteral("finding.phone"));
        return card && card->height() > 0 &&
               item(QStringLiteral("doctorFindings"))->height() >= std::min(card->height(), 330.0);
    }));
    EXPECT_TRUE(problemOf("phone").contains("refuses connections on port 8443"));
    EXPECT_EQ(item(QStringLiteral("finding.avahi")), nullptr);
    EXPECT_FALSE(isShown(QStringLiteral("doctorAllClear")));
    EXPECT_EQ(find(QStringLiteral("doctorButton"))->property("text"), "Check again");

    // A system with nothing wrong says so.
    doctor()->useCheck(
        std::make_unique<LinuxSystemCheck>(std::make_unique<CannedReader>(healthySystem())));
    ASSERT_TRUE(runDoctor());
    EXPECT_TRUE(isShown(QStringLiteral("doctorAllClear")));
    EXPECT_FALSE(isShown(QStringLiteral("doctorFindings")));
}

TEST_F(DoctorView, CopyingAFixSaysWhetherTheClipboardTookIt) {
    SystemFacts facts = healthySystem();
    facts.avahi.daemonOnBus = false;
    doctor()->useCheck(std::make_unique<LinuxSystemCheck>(std::make_unique<CannedReader>(facts)));
    discovery->searchNotStarted();
    ASSERT_TRUE(runDoctor());
    QQuickItem* card = item(QStringLiteral("finding.avahi"));
    ASSERT_NE(card, nullptr);
    QQuickItem* copy = findIn(card, QStringLiteral("copyFix"));
    QQuickItem* refused = findIn(card, QStringLiteral("fixCopyRefused"));
    ASSERT_TRUE(copy && refused);

    clipboard->refuses = true;
    ASSERT_TRUE(click(copy));
    EXPECT_TRUE(refused->isVisible());
    EXPECT_EQ(refused->property("text"), ViewRules::copyRefused());
    EXPECT_EQ(copy->property("text"), "Copy");
    EXPECT_EQ(clipboard->text, "");

    clipboard->refuses = false;
    ASSERT_TRUE(click(copy));
    EXPECT_FALSE(refused->isVisible());
    EXPECT_EQ(copy->property("text"), "Copied");
    EXPECT_EQ(clipboard->text, fixOf("avahi"));
}

// Run by FindingsWithoutAvahi in a child process.
TEST_F(DoctorView, ChildShowsTheFindingsOfThisSystem) {
    const QByteArray mode = qgetenv("ORRILA_DOCTOR_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs as a child of FindingsWithoutAvahi";
    discovery->searchNotStarted();
    ASSERT_TRUE(runDoctor());
    ASSERT_TRUE(isShown(QStringLiteral("doctorFindings")));
    if (mode == "no-bus") {
        EXPECT_TRUE(problemOf("avahi").contains("D-Bus")) << problemOf("avahi").toStdString();
        EXPECT_EQ(fixOf("avahi"), "sudo systemctl start dbus");
    } else {
        EXPECT_TRUE(problemOf("avahi").contains("Avahi service"))
            << problemOf("avahi").toStdString();
        EXPECT_EQ(fixOf("avahi"), "sudo systemctl enable --now avahi-daemon");
    }
    // ./test's namespace has loopback only.
    if (qEnvironmentVariableIsSet("ORRILA_AVAHI")) {
        EXPECT_TRUE(problemOf("interfaces").contains("no network interface besides loopback"))
            << problemOf("interfaces").toStdString();
    }
}

struct NoDaemonCase {
    const char* mode;
    bool withBus;
};

TEST(DoctorWithoutAvahi, FindingsWithoutAvahi) {
    const NoDaemonCase cases[] = {{"no-bus", false}, {"bus-without-avahi", true}};
    for (const NoDaemonCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const WithoutAvahi::ChildRun run = WithoutAvahi::runChild(
            c.withBus, QStringLiteral("DoctorView.ChildShowsTheFindingsOfThisSystem"),
            {QStringLiteral("ORRILA_DOCTOR_CHILD"), QString::fromLatin1(c.mode)}, 3 * patienceMs);
        ASSERT_TRUE(run.busStarted) << "the private bus did not start";
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
    }
}

// Where no phone shows up, the doctor's offer comes with a field for the phone's address; what is
// not an address is answered there without asking anything.
TEST_F(DoctorView, OffersToConnectByAddressWithTheDoctor) {
    EXPECT_FALSE(isShown(QStringLiteral("addressField")));
    doctor()->setOfferDelayMs(200);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("addressField")); }));
    EXPECT_FALSE(find(QStringLiteral("addressConnectButton"))->property("enabled").toBool())
        << "Connect without an address";
    EXPECT_FALSE(isShown(QStringLiteral("finding.multicastFiltered")));

    find(QStringLiteral("addressField"))->setProperty("text", QStringLiteral("two words"));
    settle();
    ASSERT_TRUE(click(QStringLiteral("addressConnectButton")));
    settle();
    EXPECT_FALSE(model->byAddress()->asking());
    EXPECT_TRUE(isShown(QStringLiteral("addressStatus")));
    EXPECT_EQ(find(QStringLiteral("addressStatus"))->property("text").toString(),
              u"Type the phone\u2019s address, such as 192.168.1.20, or its name."_qs);
    EXPECT_EQ(contentName(), "emptyState");
}
