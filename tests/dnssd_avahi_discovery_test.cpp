#include "platform/dnssd/DnssdDiscoveryBackend.h"
#include "protocol/PhoneDiscovery.h"
#include "support/AvahiPublisher.h"
#include "support/LogCapture.h"
#include "support/MdnsFlood.h"
#include "support/NamespaceAvahi.h"
#include "support/TwoHosts.h"
#include "support/WithoutAvahi.h"

#include <QProcess>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString fingerprint =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString otherFingerprint =
    QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");
const QString failureText = QStringLiteral(
    "This computer can\u2019t look for phones right now. Check Connection tells why.");
constexpr int patienceMs = 30'000;

std::unique_ptr<PhoneDiscovery> makeDiscovery() {
    // The compatibility library would warn on stderr and syslog that it is not the native API.
    qputenv("AVAHI_COMPAT_NOWARN", "1");
    return std::make_unique<PhoneDiscovery>(std::make_unique<DnssdDiscoveryBackend>());
}

QList<Phone> withIdPrefix(const QList<Phone>& phones, const QString& prefix) {
    QList<Phone> result;
    for (const Phone& phone : phones) {
        if (phone.id.startsWith(prefix))
            result.append(phone);
    }
    return result;
}

// The dns_sd back-end (what a Mac build browses with) against the real Avahi daemon of ./test's
// network namespace, through Avahi's compatibility library. Other tests may advertise in the same
// namespace, so each test looks only at its own phones.
class DnssdDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("ORRILA_AVAHI"))
            GTEST_SKIP() << "needs an Avahi daemon in a private network namespace: run ./test, "
                            "or set ORRILA_AVAHI=1 inside a namespace from scripts/netns.sh";
        discovery = makeDiscovery();
        QObject::connect(
            discovery.get(), &PhoneDiscovery::changed,
            [this](const QList<Phone>& phones) { published.append(withIdPrefix(phones, token)); });
        QObject::connect(discovery.get(), &PhoneDiscovery::failed,
                         [this](const QString& text) { failures.append(text); });
    }

    // On the phone's host across the two-host network, otherwise here.
    QProcess* advertise(const QString& instance, int port, const QStringList& txt) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        const QStringList arguments =
            QStringList{"-s", instance, "_orrila._tcp", QString::number(port)} + txt;
        if (TwoHosts::active()) {
            const QStringList command =
                TwoHosts::onPhone(QStringLiteral("avahi-publish"), arguments);
            process->start(command.first(), command.mid(1));
        } else {
            process->start(QStringLiteral("avahi-publish"), arguments);
        }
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

    static void withdraw(QProcess* publisher) {
        publisher->terminate();
        EXPECT_TRUE(publisher->waitForFinished());
    }

    bool waitForList(const std::function<bool(const QList<Phone>&)>& expected) {
        return QTest::qWaitFor([&] { return !published.isEmpty() && expected(published.last()); },
                               patienceMs);
    }

    void TearDown() override {
        discovery.reset();
        for (const auto& process : publishers) {
            process->terminate();
            process->waitForFinished();
        }
    }

    const QString token = QUuid::createUuid().toString(QUuid::Id128).left(12);
    std::unique_ptr<PhoneDiscovery> discovery;
    QList<QList<Phone>> published;
    QStringList failures;
    std::vector<std::unique_ptr<QProcess>> publishers;
};

// As the Avahi back-end does (discovery_flood_avahi_test): a phone that restarted behind a
// flood of answering services is listed again once the flood says goodbye.
TEST_F(DnssdDiscoveryTest, APhoneBehindAFloodIsListedAgainOnceItIsWithdrawn) {
    constexpr int flood = 10'000;
    const QString phoneId = token + QStringLiteral("-phone-0");
    const auto phone = [&]() -> std::optional<Phone> {
        for (const Phone& listed : published.isEmpty() ? QList<Phone>() : published.last()) {
            if (listed.id == phoneId)
                return listed;
        }
        return std::nullopt;
    };
    const auto floodListed = [&] {
        const QList<Phone> phones = published.isEmpty() ? QList<Phone>() : published.last();
        return std::count_if(phones.cbegin(), phones.cend(), [&](const Phone& p) {
            return p.id.startsWith(token + QStringLiteral("-flood"));
        });
    };
    discovery->start();
    AvahiPublisher genuine;
    ASSERT_TRUE(genuine.publish(token + QStringLiteral("-phone"), 1, fingerprint, patienceMs))
        << genuine.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone().has_value(); }, patienceMs));

    MdnsFlood others(token + QStringLiteral("-flood"), flood, otherFingerprint);
    ASSERT_TRUE(others.announce()) << others.error().toStdString();
    // Through the compatibility library every resolution is a bus connection of its own, and the
    // bus allows a user about 250: fewer than the table's places resolve, the rest fail and give
    // their places up in turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return floodListed() >= 100; }, 4 * patienceMs));
    genuine.withdraw();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !phone().has_value(); }, patienceMs));
    ASSERT_TRUE(genuine.publish(token + QStringLiteral("-phone"), 1, fingerprint, patienceMs))
        << genuine.error().toStdString();

    ASSERT_TRUE(others.withdraw()) << others.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return phone() && phone()->claim == Phone::Claim::alone && floodListed() == 0; },
        4 * patienceMs))
        << floodListed() << " of the flood listed, the phone "
        << (phone() ? "listed" : "not listed");
}

TEST_F(DnssdDiscoveryTest, FindsUsablePhonesAndLosesThemWhenTheyStopAdvertising) {
    // The unusable ones are advertised first, so they are seen before the usable ones appear.
    advertise("Orrila Bad Print " + token, 8444,
              {"id=" + token + "-bad", "fingerprint=" + fingerprint.left(63)});
    advertise("Orrila No Id " + token, 8445, {"fingerprint=" + fingerprint});
    advertise("Orrila No Txt " + token, 8446, {});
    QProcess* work = advertise("Orrila Work Phone " + token, 8443,
                               {"id=" + token + "-a1", "fingerprint=" + fingerprint});
    // One "name" only: the compatibility library hands the TXT strings over in reverse order,
    // so which of two equal keys is first on the wire cannot be checked through it.
    advertise("Orrila Den " + token, 9443,
              {"id=" + token + "-b2", "fingerprint=" + fingerprint.toUpper(),
               "name=Desk phone " + token, "model=Pixel 8"});

    discovery->start();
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
    // The same form as the Avahi back-end gives: no final dot.
    EXPECT_TRUE(desk.host.endsWith(QStringLiteral(".local"))) << desk.host.toStdString();

    const Phone& phone = phones[1];
    EXPECT_EQ(phone.id, token + "-a1");
    EXPECT_EQ(phone.name, "Work Phone " + token);
    EXPECT_EQ(phone.port, 8443);
    EXPECT_EQ(phone.fingerprint, fingerprint);
    EXPECT_FALSE(phone.model.has_value());
    EXPECT_EQ(phone.host, desk.host);

    withdraw(work);
    ASSERT_TRUE(waitForList([&](const QList<Phone>& list) {
        return list.size() == 1 && list[0].id == token + "-b2";
    })) << "the phone that stopped advertising stayed listed";

    for (const QList<Phone>& list : std::as_const(published)) {
        for (const Phone& p : list) {
            EXPECT_NE(p.id, token + "-bad");
            EXPECT_FALSE(p.name.contains(QStringLiteral("No ")));
        }
    }
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(DnssdDiscoveryTest, APhoneAdvertisingAgainIsListedWithItsNewFields) {
    const QString instance = "Orrila Work Phone " + token;
    QProcess* before = advertise(instance, 8443, {"id=" + token, "fingerprint=" + fingerprint});
    discovery->start();
    ASSERT_TRUE(waitForList([](const QList<Phone>& list) { return list.size() == 1; }));

    // A phone that restarts sharing advertises the same name with a new port and certificate.
    withdraw(before);
    advertise(instance, 9443, {"id=" + token, "fingerprint=" + otherFingerprint, "model=Pixel 8"});
    // The daemon may first answer from its cache (the new port with the old TXT record); the
    // resolution goes on and reports the new record.
    ASSERT_TRUE(waitForList([&](const QList<Phone>& list) {
        return list.size() == 1 && list[0].port == 9443 &&
               list[0].fingerprint == otherFingerprint &&
               list[0].model == QStringLiteral("Pixel 8");
    })) << "the new advertisement was not listed";
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(DnssdDiscoveryTest, StopPublishesNothingAndStartFindsThePhonesAgain) {
    advertise("Orrila Work Phone " + token, 8443,
              {"id=" + token + "-a1", "fingerprint=" + fingerprint});
    discovery->start();
    ASSERT_TRUE(waitForList([](const QList<Phone>& phones) { return phones.size() == 1; }));

    discovery->stop();
    const qsizetype before = published.size();
    discovery->start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return published.size() > before && published.last().size() == 1; }, patienceMs));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(DnssdDiscoveryTest, TheDaemonGoingAwayIsReportedAndBrowsingResumesWhenItReturns) {
    if (NamespaceAvahi::configuration().isEmpty())
        GTEST_SKIP() << "needs the daemon's configuration (ORRILA_AVAHI_CONF, set by ./test)";
    // Each phone's resolution still runs when the daemon goes away, and each hears of it.
    const QStringList names{QStringLiteral("Den"), QStringLiteral("Desk"), QStringLiteral("Work")};
    for (const QString& name : names)
        advertise("Orrila " + name + " " + token, 8443,
                  {"id=" + token + name, "fingerprint=" + fingerprint});
    discovery->start();
    ASSERT_TRUE(waitForList([](const QList<Phone>& list) { return list.size() == 3; }));

    // Whatever happens below, the namespace's daemon runs again afterwards for the other tests.
    struct Restart {
        ~Restart() {
            if (!NamespaceAvahi::running()) {
                EXPECT_TRUE(NamespaceAvahi::start(patienceMs));
            }
        }
    } restart;
    ASSERT_TRUE(NamespaceAvahi::stop(patienceMs)) << "the namespace's daemon did not stop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, patienceMs))
        << "the daemon's going away was not reported";
    EXPECT_EQ(failures, QStringList{failureText});
    EXPECT_TRUE(published.last().isEmpty()) << "a phone stayed listed without a daemon";

    // The publisher went with the daemon; the phone advertises again once it is back.
    ASSERT_TRUE(NamespaceAvahi::start(patienceMs)) << "the namespace's daemon did not start";
    advertise("Orrila Work " + token, 8443, {"id=" + token + "Work", "fingerprint=" + fingerprint});
    // Browsing starts again by itself, after a wait that grows while the daemon stays away.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return published.last().size() == 1 && published.last()[0].id == token + "Work"; },
        2 * patienceMs))
        << "browsing did not resume when the daemon came back";
    // One outage, one report.
    EXPECT_EQ(failures, QStringList{failureText});
}

// Without an Avahi daemon the search cannot start. This runs in a child process, since the
// system bus address is read once per process.
void expectFailureWithoutDaemon() {
    const std::unique_ptr<PhoneDiscovery> discovery = makeDiscovery();
    QStringList failures;
    int publications = 0;
    QObject::connect(discovery.get(), &PhoneDiscovery::changed, [&] { ++publications; });
    QObject::connect(discovery.get(), &PhoneDiscovery::failed,
                     [&](const QString& text) { failures.append(text); });
    discovery->start();
    EXPECT_TRUE(failures.isEmpty()) << "reported inside start()";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, patienceMs));
    // The attempts to browse again while the daemon stays away are not reported again.
    QTest::qWait(2'500);
    EXPECT_EQ(failures, QStringList{failureText});
    EXPECT_EQ(publications, 0);
}

struct NoDaemonCase {
    const char* label;
    bool withBus;
};

// Across the two-host network alone (./test runs it there): dns_sd names no protocol, so the
// phone's IPv4 and IPv6 announcements are one interface's, reported twice.
class DnssdTwoHostsTest : public DnssdDiscoveryTest {
protected:
    void SetUp() override {
        if (!TwoHosts::active())
            GTEST_SKIP() << "runs across scripts/two-hosts.sh";
        DnssdDiscoveryTest::SetUp();
    }
    // The network as it was before the phone stops, so that its goodbye is heard.
    void TearDown() override {
        if (TwoHosts::active())
            TwoHosts::network({"desktop-ipv6", "on"});
        DnssdDiscoveryTest::TearDown();
    }
};

TEST_F(DnssdTwoHostsTest, APhoneStaysListedUntilItsLastAnnouncementGoes) {
    LogCapture log;
    const QString instance = "Orrila Work Phone " + token;
    QProcess* work =
        advertise(instance, 8443, {"id=" + token + "-a1", "fingerprint=" + fingerprint});
    discovery->start();
    ASSERT_TRUE(waitForList([](const QList<Phone>& phones) { return phones.size() == 1; }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return TwoHosts::protocolsSeen(instance) == QStringList{"IPv4", "IPv6"};
        },
        patienceMs));
    const Phone listed = published.last()[0];

    TwoHosts::network({"desktop-ipv6", "off"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return log.has("orrila.discovery", QtDebugMsg, {"DNS-SD:", "removed", instance});
        },
        patienceMs));
    EXPECT_EQ(published.last(), QList<Phone>{listed});

    // Its last announcement goes: so does the phone, by that removal (a resolution that gives up
    // would empty the list too, later).
    withdraw(work);
    ASSERT_TRUE(waitForList([](const QList<Phone>& phones) { return phones.isEmpty(); }))
        << "the phone stayed listed after its last announcement went";
    const QList<LogCapture::Line> lines = log.lines();
    EXPECT_EQ(std::count_if(lines.cbegin(), lines.cend(),
                            [&](const LogCapture::Line& line) {
                                return line.text.startsWith(QStringLiteral("DNS-SD: removed")) &&
                                       line.text.contains(instance);
                            }),
              2);
}

TEST(DnssdDiscoveryWithoutDaemon, ReportsThatTheSearchDidNotStart) {
    if (qEnvironmentVariableIsSet("ORRILA_NO_DAEMON_CHILD")) {
        expectFailureWithoutDaemon();
        return;
    }
    const NoDaemonCase cases[] = {{"no system bus", false}, {"bus without Avahi", true}};
    for (const NoDaemonCase& c : cases) {
        SCOPED_TRACE(c.label);
        const WithoutAvahi::ChildRun run = WithoutAvahi::runChild(
            c.withBus,
            QStringLiteral("DnssdDiscoveryWithoutDaemon.ReportsThatTheSearchDidNotStart"),
            {QStringLiteral("ORRILA_NO_DAEMON_CHILD"), QStringLiteral("1")}, 2 * patienceMs);
        ASSERT_TRUE(run.busStarted) << "the private bus did not start";
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
    }
}

} // namespace
