#include "platform/PlatformServices.h"
#include "protocol/PhoneDiscovery.h"
#include "support/WithoutAvahi.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString fingerprint =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString failureText =
    QStringLiteral("Local discovery failed. Check that the Avahi service is running and that "
                   "mDNS (UDP port 5353) is allowed through the firewall.");
constexpr int patienceMs = 30'000;

QList<Phone> withIdPrefix(const QList<Phone>& phones, const QString& prefix) {
    QList<Phone> result;
    for (const Phone& phone : phones) {
        if (phone.id.startsWith(prefix))
            result.append(phone);
    }
    return result;
}

// Real discovery against the Avahi daemon that ./test runs in a private network namespace. Other
// tests may advertise in the same namespace, so each test only looks at its own phones.
class AvahiDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("ORRILA_AVAHI"))
            GTEST_SKIP() << "needs an Avahi daemon in a private network namespace: run ./test, "
                            "or set ORRILA_AVAHI=1 inside a namespace from scripts/netns.sh";
        QObject::connect(&discovery, &PhoneDiscovery::changed, [this](const QList<Phone>& phones) {
            published.append(withIdPrefix(phones, token));
        });
        QObject::connect(&discovery, &PhoneDiscovery::failed,
                         [this](const QString& text) { failures.append(text); });
    }

    QProcess* advertise(const QString& instance, int port, const QStringList& txt) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral("avahi-publish"),
                       QStringList{"-s", instance, "_orrila._tcp", QString::number(port)} + txt);
        EXPECT_TRUE(process->waitForStarted()) << "avahi-publish is not installed";
        // It says so once the daemon has registered the service.
        QByteArray said;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                said += process->readAll();
                return said.contains("Established");
            },
            patienceMs))
            << "avahi-publish did not register " << instance.toStdString();
        publishers.push_back(std::move(process));
        return publishers.back().get();
    }

    bool waitForList(const std::function<bool(const QList<Phone>&)>& expected) {
        return QTest::qWaitFor([&] { return !published.isEmpty() && expected(published.last()); },
                               patienceMs);
    }

    void TearDown() override {
        for (const auto& process : publishers) {
            process->terminate();
            process->waitForFinished();
        }
    }

    const QString token = QUuid::createUuid().toString(QUuid::Id128).left(12);
    PhoneDiscovery discovery{makeDiscoveryBackend()};
    QList<QList<Phone>> published;
    QStringList failures;
    std::vector<std::unique_ptr<QProcess>> publishers;
};

TEST_F(AvahiDiscoveryTest, FindsUsablePhonesAndLosesThemWhenTheyStopAdvertising) {
    // The unusable ones are advertised first, so they are seen before the usable ones appear.
    advertise("Orrila Bad Print " + token, 8444,
              {"id=" + token + "-bad", "fingerprint=" + fingerprint.left(63)});
    advertise("Orrila No Id " + token, 8445, {"fingerprint=" + fingerprint});
    QProcess* work = advertise("Orrila Work Phone " + token, 8443,
                               {"id=" + token + "-a1", "fingerprint=" + fingerprint});
    advertise("Orrila Den " + token, 9443,
              {"id=" + token + "-b2", "fingerprint=" + fingerprint.toUpper(),
               "name=Desk phone " + token, "model=Pixel 8", "name=not this one"});

    discovery.start();
    ASSERT_TRUE(waitForList([](const QList<Phone>& phones) { return phones.size() == 2; }))
        << "the two usable phones were not published";

    const QList<Phone> phones = published.last();
    // Sorted by name: "Desk phone …" before "Work Phone …".
    const Phone& desk = phones[0];
    EXPECT_EQ(desk.id, token + "-b2");
    EXPECT_EQ(desk.name, "Desk phone " + token);
    EXPECT_EQ(desk.port, 9443);
    EXPECT_EQ(desk.fingerprint, fingerprint.toUpper());
    EXPECT_EQ(desk.model, QStringLiteral("Pixel 8"));
    EXPECT_TRUE(desk.host.endsWith(QStringLiteral(".local"))) << desk.host.toStdString();

    const Phone& phone = phones[1];
    EXPECT_EQ(phone.id, token + "-a1");
    EXPECT_EQ(phone.name, "Work Phone " + token);
    EXPECT_EQ(phone.port, 8443);
    EXPECT_EQ(phone.fingerprint, fingerprint);
    EXPECT_FALSE(phone.model.has_value());
    EXPECT_EQ(phone.host, desk.host);

    work->terminate();
    ASSERT_TRUE(work->waitForFinished());
    ASSERT_TRUE(waitForList([&](const QList<Phone>& list) {
        return list.size() == 1 && list[0].id == token + "-b2";
    })) << "the phone that stopped advertising stayed listed";

    for (const QList<Phone>& list : std::as_const(published)) {
        for (const Phone& p : list) {
            EXPECT_NE(p.id, token + "-bad");
            EXPECT_FALSE(p.name.contains(QStringLiteral("No Id")));
        }
    }
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(AvahiDiscoveryTest, StopPublishesNothingAndStartFindsThePhonesAgain) {
    advertise("Orrila Work Phone " + token, 8443,
              {"id=" + token + "-a1", "fingerprint=" + fingerprint});
    discovery.start();
    ASSERT_TRUE(waitForList([](const QList<Phone>& phones) { return phones.size() == 1; }));

    discovery.stop();
    const qsizetype before = published.size();
    discovery.start();
    // A removal left over from an earlier publisher may publish the (empty) list first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return published.size() > before && published.last().size() == 1; }, patienceMs));
    EXPECT_TRUE(failures.isEmpty());
}

// Without an Avahi daemon the search cannot start. This runs in a child process, since the
// system bus address is read once per process.
void expectFailureWithoutDaemon() {
    PhoneDiscovery discovery{makeDiscoveryBackend()};
    QStringList failures;
    int publications = 0;
    QObject::connect(&discovery, &PhoneDiscovery::changed, [&] { ++publications; });
    QObject::connect(&discovery, &PhoneDiscovery::failed,
                     [&](const QString& text) { failures.append(text); });
    discovery.start();
    EXPECT_TRUE(failures.isEmpty()) << "reported inside start()";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, patienceMs));
    // A second report would come from the same turn of the event loop or the next few.
    QTest::qWait(200);
    EXPECT_EQ(failures, QStringList{failureText});
    EXPECT_EQ(publications, 0);
}

struct NoDaemonCase {
    const char* label;
    bool withBus;
};

TEST(AvahiDiscoveryWithoutDaemon, ReportsThatTheSearchDidNotStart) {
    if (qEnvironmentVariableIsSet("ORRILA_NO_DAEMON_CHILD")) {
        expectFailureWithoutDaemon();
        return;
    }
    const NoDaemonCase cases[] = {{"no system bus", false}, {"bus without Avahi", true}};
    for (const NoDaemonCase& c : cases) {
        SCOPED_TRACE(c.label);
        const WithoutAvahi::ChildRun run = WithoutAvahi::runChild(
            c.withBus,
            QStringLiteral("AvahiDiscoveryWithoutDaemon.ReportsThatTheSearchDidNotStart"),
            {QStringLiteral("ORRILA_NO_DAEMON_CHILD"), QStringLiteral("1")}, 2 * patienceMs);
        ASSERT_TRUE(run.busStarted) << "the private bus did not start";
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
    }
}

} // namespace
