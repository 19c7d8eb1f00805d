#include "platform/PlatformServices.h"
#include "platform/avahi/AvahiQtPoll.h"
#include "protocol/PhoneDiscovery.h"
#include "support/WithoutAvahi.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <memory>
#include <ostream>
#include <vector>

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString fingerprint =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString failureText = QStringLiteral(
    "This computer can\u2019t look for phones right now. Check Connection tells why.");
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

// Advertises through the daemon from inside the test, as a phone's own responder would: one entry
// group that can be withdrawn, added again and have its TXT record replaced in place, without the
// start-up of a process each time.
class EntryGroupPhone {
public:
    EntryGroupPhone() {
        int error = 0;
        m_client = avahi_client_new(m_poll.api(), AvahiClientFlags(0), nullptr, nullptr, &error);
        EXPECT_NE(m_client, nullptr) << avahi_strerror(error);
        if (m_client)
            m_group = avahi_entry_group_new(m_client, &onGroup, this);
    }
    ~EntryGroupPhone() {
        if (m_group)
            avahi_entry_group_free(m_group);
        if (m_client)
            avahi_client_free(m_client);
    }
    EntryGroupPhone(const EntryGroupPhone&) = delete;
    EntryGroupPhone& operator=(const EntryGroupPhone&) = delete;

    // Adds the service and waits until the daemon has established it.
    [[nodiscard]] bool add(const QString& instance, int port, const QStringList& txt) {
        if (!m_group)
            return false;
        m_established = false;
        AvahiStringList* list = strings(txt);
        const int error = avahi_entry_group_add_service_strlst(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
            instance.toUtf8().constData(), "_orrila._tcp", nullptr, nullptr, quint16(port), list);
        avahi_string_list_free(list);
        if (error < 0 || avahi_entry_group_commit(m_group) < 0) {
            ADD_FAILURE() << "could not add " << instance.toStdString() << ": "
                          << avahi_strerror(error);
            return false;
        }
        return QTest::qWaitFor([&] { return m_established; }, patienceMs);
    }
    // A new TXT record for the same service: nothing else changes, so browsers see no event.
    [[nodiscard]] bool replaceTxt(const QString& instance, const QStringList& txt) {
        AvahiStringList* list = strings(txt);
        const int error = avahi_entry_group_update_service_txt_strlst(
            m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
            instance.toUtf8().constData(), "_orrila._tcp", nullptr, list);
        avahi_string_list_free(list);
        EXPECT_GE(error, 0) << avahi_strerror(error);
        return error >= 0;
    }
    void withdraw() {
        if (m_group)
            avahi_entry_group_reset(m_group);
    }

private:
    static AvahiStringList* strings(const QStringList& txt) {
        AvahiStringList* list = nullptr;
        // Prepending reverses the order; add from the end so that it is kept.
        for (auto it = txt.crbegin(); it != txt.crend(); ++it)
            list = avahi_string_list_add(list, it->toUtf8().constData());
        return list;
    }
    static void onGroup(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
            static_cast<EntryGroupPhone*>(userdata)->m_established = true;
    }

    AvahiQtPoll m_poll;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    bool m_established = false;
};

QString fingerprintNumber(int n) {
    return QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0'));
}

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

// A phone that restarts advertises a new fingerprint under the same id, and the window must see
// it whatever order the daemon reports the change in: the TXT record replaced in place (a restart
// quicker than the old record's expiry: no removal, no new service), the old advertisement
// withdrawn and the new one added, or the new one added under another name before the old one
// goes. Each comes long after the first resolution, as a phone restarts minutes later.
TEST_F(AvahiDiscoveryTest, ARestartedPhoneIsListedWithItsNewFingerprintInEveryOrder) {
    const QString id = token + "-restart";
    const QStringList names{"Orrila Restart " + token, "Orrila Restart " + token + " (2)"};
    const auto txt = [&](int n) {
        return QStringList{"id=" + id, "fingerprint=" + fingerprintNumber(n)};
    };
    const auto listed = [&](int n) {
        return waitForList([&](const QList<Phone>& phones) {
            return phones.size() == 1 && phones[0].fingerprint == fingerprintNumber(n);
        });
    };
    EntryGroupPhone phones[2];
    int current = 0; // the group that advertises now
    int n = 0;
    ASSERT_TRUE(phones[current].add(names[current], 8443, txt(n)));
    discovery.start();
    ASSERT_TRUE(listed(n));
    // Longer than a resolution waits for its first answer.
    QTest::qWait(11'000);

    // The three orders in turn, six times each (each change costs the daemon about a second:
    // probing a new advertisement, announcing a new TXT record). ORRILA_RESTART_ROUNDS=50 runs
    // the longer loop on demand.
    const int rounds = qEnvironmentVariableIsSet("ORRILA_RESTART_ROUNDS")
                           ? qEnvironmentVariableIntValue("ORRILA_RESTART_ROUNDS")
                           : 6;
    const int changes = 3 * rounds;
    for (int change = 0; change < changes; ++change) {
        SCOPED_TRACE(change);
        switch (change % 3) {
        case 0: // the TXT record replaced in place
            ASSERT_TRUE(phones[current].replaceTxt(names[current], txt(++n)));
            ASSERT_TRUE(listed(n)) << "the new TXT record was not seen";
            break;
        case 1: { // the new one under the other name first, then the old one withdrawn
            const int next = 1 - current;
            ASSERT_TRUE(phones[next].add(names[next], 8443, txt(++n)));
            phones[current].withdraw();
            current = next;
            ASSERT_TRUE(listed(n)) << "the new advertisement was not listed";
            break;
        }
        case 2: // withdrawn and added again at once, under the same name
            phones[current].withdraw();
            ASSERT_TRUE(phones[current].add(names[current], 8443, txt(++n)));
            ASSERT_TRUE(listed(n)) << "the advertisement added again was not listed";
            break;
        }
    }
    EXPECT_TRUE(failures.isEmpty());
}

// The daemon stops and starts again (a package upgrade, or the user starting it): discovery says
// so while it is gone and browses again by itself when it is back, with the list rebuilt.
TEST_F(AvahiDiscoveryTest, FollowsTheDaemonStoppingAndStartingAgain) {
    const QString conf = qEnvironmentVariable("ORRILA_AVAHI_CONF");
    if (conf.isEmpty())
        GTEST_SKIP() << "needs the namespace's daemon configuration (scripts/netns.sh)";
    const auto daemonRuns = [] {
        return QProcess::execute(QStringLiteral("avahi-daemon"), {QStringLiteral("-c")}) == 0;
    };
    const auto startDaemon = [&] {
        return QProcess::execute(QStringLiteral("avahi-daemon"),
                                 {QStringLiteral("-f"), conf, QStringLiteral("--no-drop-root"),
                                  QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"),
                                  QStringLiteral("-D")}) == 0 &&
               QTest::qWaitFor(daemonRuns, patienceMs);
    };
    const auto stopDaemon = [&] {
        QProcess::execute(QStringLiteral("avahi-daemon"), {QStringLiteral("-k")});
        return QTest::qWaitFor([&] { return !daemonRuns(); }, patienceMs);
    };
    // Whatever happens below, the next test finds the daemon running.
    const auto restore = qScopeGuard([&] {
        if (!daemonRuns())
            startDaemon();
    });
    ASSERT_TRUE(daemonRuns());
    const QStringList txt{"id=" + token + "-a1", "fingerprint=" + fingerprint};
    advertise("Orrila Work Phone " + token, 8443, txt);
    QSignalSpy resumed(&discovery, &PhoneDiscovery::resumed);
    discovery.start();
    ASSERT_TRUE(waitForList([](const QList<Phone>& phones) { return phones.size() == 1; }));

    ASSERT_TRUE(stopDaemon());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, patienceMs))
        << "the daemon's going away was not reported";
    EXPECT_EQ(failures, QStringList{failureText});
    EXPECT_TRUE(published.last().isEmpty());

    // A discovery started while the daemon is away says so, and waits for it too.
    PhoneDiscovery late{makeDiscoveryBackend()};
    QStringList lateFailures;
    QList<Phone> lateList;
    QObject::connect(&late, &PhoneDiscovery::failed,
                     [&](const QString& text) { lateFailures.append(text); });
    QObject::connect(&late, &PhoneDiscovery::changed,
                     [&](const QList<Phone>& phones) { lateList = withIdPrefix(phones, token); });
    late.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lateFailures.isEmpty(); }, patienceMs));
    EXPECT_EQ(lateFailures, QStringList{failureText});

    ASSERT_TRUE(startDaemon());
    for (const auto& process : publishers)
        process->waitForFinished(); // they exit with the daemon
    advertise("Orrila Work Phone " + token, 8443, txt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return resumed.count() == 1; }, patienceMs));
    ASSERT_TRUE(waitForList([&](const QList<Phone>& phones) {
        return phones.size() == 1 && phones[0].id == token + "-a1";
    })) << "discovery did not browse again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return lateList.size() == 1; }, patienceMs))
        << "a discovery started without the daemon did not find the phone";
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(lateFailures.size(), 1);
}

} // namespace
