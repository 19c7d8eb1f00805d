#include "platform/DiscoveryBookkeeping.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// What the bookkeeping tells discovery, one line a call.
class RecordingSink : public DiscoverySink {
public:
    void serviceFound(ServiceHandle handle, const ServiceName& service) override {
        calls.append(QStringLiteral("found %1 %2 %3 %4")
                         .arg(handle)
                         .arg(service.name, service.type, service.domain));
    }
    void serviceRemoved(ServiceHandle handle) override {
        calls.append(QStringLiteral("removed %1").arg(handle));
    }
    void searchNotStarted() override {
        calls.append(QStringLiteral("not started"));
        if (whenNotStarted)
            whenNotStarted();
    }
    void searchResumed() override { calls.append(QStringLiteral("resumed")); }
    void addressResolved(ServiceHandle handle, const std::optional<QString>& host,
                         const std::optional<QString>&, qint64 port,
                         const std::optional<QByteArray>&) override {
        calls.append(
            QStringLiteral("resolved %1 %2:%3").arg(handle).arg(host.value_or("-")).arg(port));
    }
    void resolutionFailed(ServiceHandle handle) override {
        calls.append(QStringLiteral("failed %1").arg(handle));
    }

    QStringList calls;
    std::function<void()> whenNotStarted;
};

// The platform's side, driven by hand: whether it can browse or resolve now, which of its
// operations run, and its callbacks' reports.
class FakeBackend final : public DiscoveryBookkeeping {
public:
    FakeBackend() : DiscoveryBookkeeping("Fake:") {}
    ~FakeBackend() override { stopBrowsing(); }

    void see(const char* name, const char* type = "_orrila._tcp", const char* domain = "local",
             int interface = 2, int protocol = 0) {
        found({interface, protocol, name, type, domain});
    }
    void unsee(const char* name, const char* type = "_orrila._tcp", const char* domain = "local",
               int interface = 2, int protocol = 0) {
        removed({interface, protocol, name, type, domain});
    }
    void answer(ServiceHandle handle, int port) {
        resolved(handle, QStringLiteral("phone.local"), std::nullopt, port, QByteArray());
    }
    void fail(ServiceHandle handle) { resolutionFailed(handle, QStringLiteral("no answer")); }
    void lose() { lost(QStringLiteral("the daemon went away")); }
    void daemonBack() { browseNow(); }

    bool canBrowse = true;
    bool canResolve = true;
    int browses = 0;
    // The operations that run, by name ("browse", "resolve 1").
    QStringList running;
    // What each resolution was asked to resolve: "name type domain".
    QStringList resolving;

private:
    class Running final : public Operation {
    public:
        Running(QStringList& running, QString name) : m_running(running), m_name(std::move(name)) {
            m_running.append(m_name);
        }
        ~Running() override { m_running.removeOne(m_name); }

    private:
        QStringList& m_running;
        const QString m_name;
    };

    std::unique_ptr<Operation> browse(const QByteArray& type, const QByteArray& domain,
                                      QString& why) override {
        ++browses;
        EXPECT_EQ(type, "_orrila._tcp");
        EXPECT_EQ(domain, "local");
        if (!canBrowse) {
            why = QStringLiteral("no daemon");
            return nullptr;
        }
        return std::make_unique<Running>(running, QStringLiteral("browse"));
    }
    std::unique_ptr<Operation> startResolving(ServiceHandle handle, const Sighting& service,
                                              QString& why) override {
        if (!canResolve) {
            why = QStringLiteral("too many objects");
            return nullptr;
        }
        resolving.append(
            QString::fromUtf8(service.name + ' ' + service.type + ' ' + service.domain));
        return std::make_unique<Running>(running, QStringLiteral("resolve %1").arg(handle));
    }
};

constexpr int longMs = 600'000;
constexpr int patienceMs = 30'000;

// Delivers what is queued for the event loop, and nothing that waits for a timer.
void deliverQueued() {
    QCoreApplication::sendPostedEvents();
}

class DiscoveryBookkeepingTest : public ::testing::Test {
protected:
    void start() { backend.startBrowsing(sink, "_orrila._tcp.", "local."); }

    RecordingSink sink;
    FakeBackend backend;
};

TEST_F(DiscoveryBookkeepingTest, ALostDaemonWhileResolvingVoidsTheSearchWithOneReport) {
    const LogCapture log;
    start();
    backend.see("Work");
    backend.see("Den");
    backend.resolve(1, longMs);
    backend.resolve(2, longMs);
    backend.answer(1, 8443);
    // The platform refuses a third resolution; its failure is queued.
    backend.see("Desk");
    backend.canResolve = false;
    backend.resolve(3, longMs);
    ASSERT_EQ(backend.running, (QStringList{"browse", "resolve 1", "resolve 2"}));

    backend.lose();
    // No removal per service and no failed resolution: the one report voids every handle.
    EXPECT_EQ(sink.calls,
              (QStringList{"found 1 Work _orrila._tcp. local.", "found 2 Den _orrila._tcp. local.",
                           "resolved 1 phone.local:8443", "found 3 Desk _orrila._tcp. local.",
                           "not started"}));
    EXPECT_TRUE(backend.running.isEmpty());
    EXPECT_EQ(backend.nextRetryMs(), DiscoveryBookkeeping::firstRetryMs);
    EXPECT_TRUE(log.has("orrila.discovery", QtDebugMsg,
                        {"Fake:", "browsing broke off:", "the daemon went away"}));

    // What the platform or the sink still do with the old handles changes nothing.
    sink.calls.clear();
    backend.canResolve = true;
    backend.answer(2, 9443);
    backend.fail(2);
    backend.resolve(1, longMs);
    backend.lose();
    deliverQueued();
    EXPECT_TRUE(sink.calls.isEmpty()) << sink.calls.join(u'|').toStdString();
    EXPECT_TRUE(backend.running.isEmpty());

    // Back: told once, and the services come again under new handles.
    backend.daemonBack();
    backend.see("Work");
    EXPECT_EQ(sink.calls, (QStringList{"resumed", "found 4 Work _orrila._tcp. local."}));
    EXPECT_EQ(backend.nextRetryMs(), std::nullopt);
    EXPECT_TRUE(log.has("orrila.discovery", QtDebugMsg, {"Fake:", "browsing again"}));
}

TEST_F(DiscoveryBookkeepingTest, ASinkThatStopsWhenToldOfALossIsNotBrowsedForAgain) {
    sink.whenNotStarted = [this] { backend.stopBrowsing(); };
    start();
    backend.see("Work");
    backend.lose();
    EXPECT_EQ(sink.calls.last(), QStringLiteral("not started"));
    EXPECT_EQ(backend.nextRetryMs(), std::nullopt);
    EXPECT_EQ(backend.browses, 1);
}

struct QueuedFailureCase {
    const char* label;
    // What happens after the failure was found inside start() and before the event loop runs.
    void (*meanwhile)(FakeBackend&, RecordingSink&);
    QStringList told;
};

TEST_F(DiscoveryBookkeepingTest, AFailureFoundInsideStartIsToldOnlyIfNothingOvertookIt) {
    const QueuedFailureCase cases[] = {
        {"nothing", [](FakeBackend&, RecordingSink&) {}, {"not started"}},
        // Told after the browse began, it would void a search that runs, and the window would
        // say discovery failed while it works.
        {"the daemon answered",
         [](FakeBackend& backend, RecordingSink&) {
             backend.canBrowse = true;
             backend.daemonBack();
         },
         {}},
        {"the sink stopped",
         [](FakeBackend& backend, RecordingSink&) { backend.stopBrowsing(); },
         {}},
        {"the sink started again",
         [](FakeBackend& backend, RecordingSink& sink) {
             backend.canBrowse = true;
             backend.startBrowsing(sink, "_orrila._tcp.", "local.");
         },
         {}},
        // A loss is told at once, and the queued report does not tell it again.
        {"a loss", [](FakeBackend& backend, RecordingSink&) { backend.lose(); }, {"not started"}},
    };
    for (const QueuedFailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingSink sink;
        FakeBackend backend;
        backend.canBrowse = false;
        backend.startBrowsing(sink, "_orrila._tcp.", "local.");
        EXPECT_TRUE(sink.calls.isEmpty()) << "told inside startBrowsing";
        c.meanwhile(backend, sink);
        deliverQueued();
        EXPECT_EQ(sink.calls, c.told);
    }
}

TEST_F(DiscoveryBookkeepingTest, BrowsingIsTriedAgainEachTimeLaterAndToldOnceWhenItRuns) {
    backend.canBrowse = false;
    start();
    deliverQueued();
    EXPECT_EQ(backend.nextRetryMs(), 1'000);
    // The timer tries again by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.browses == 2; }, patienceMs));
    EXPECT_EQ(backend.nextRetryMs(), 2'000);
    // Tried sooner when the platform says its service is back, the wait still growing.
    for (const int next : {4'000, 8'000, 15'000, 15'000}) {
        backend.daemonBack();
        EXPECT_EQ(backend.nextRetryMs(), next);
    }
    deliverQueued();
    EXPECT_EQ(sink.calls, QStringList{"not started"});

    backend.canBrowse = true;
    backend.daemonBack();
    EXPECT_EQ(sink.calls, (QStringList{"not started", "resumed"}));
    EXPECT_EQ(backend.running, QStringList{"browse"});
    // While browsing, nothing waits to be tried.
    const int browses = backend.browses;
    backend.daemonBack();
    EXPECT_EQ(backend.browses, browses);
    // A later loss starts from the first wait again.
    backend.lose();
    EXPECT_EQ(backend.nextRetryMs(), DiscoveryBookkeeping::firstRetryMs);
    EXPECT_EQ(sink.calls, (QStringList{"not started", "resumed", "not started"}));
}

TEST_F(DiscoveryBookkeepingTest, TheTimeoutBoundsOnlyTheWaitForAFirstAnswer) {
    start();
    backend.see("Work");
    backend.see("Den");
    // Answered before its timeout: it goes on reporting changes and never times out.
    backend.resolve(1, 0);
    backend.answer(1, 8443);
    backend.resolve(2, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink.calls.contains("failed 2"); }, patienceMs));
    backend.answer(1, 9443);
    EXPECT_EQ(sink.calls.mid(2), (QStringList{"resolved 1 phone.local:8443", "failed 2",
                                              "resolved 1 phone.local:9443"}));
    EXPECT_EQ(backend.running, (QStringList{"browse", "resolve 1"}));

    // The handle of one that timed out stays for another resolve.
    backend.resolve(2, longMs);
    EXPECT_EQ(backend.running, (QStringList{"browse", "resolve 1", "resolve 2"}));
}

TEST_F(DiscoveryBookkeepingTest, EndedResolutionsKeepOrDropTheirHandles) {
    start();
    backend.see("Work");
    backend.see("Den");
    backend.resolve(1, longMs);
    backend.resolve(2, longMs);
    // A second resolve of a running one starts nothing.
    backend.resolve(1, longMs);
    ASSERT_EQ(backend.running, (QStringList{"browse", "resolve 1", "resolve 2"}));

    // Failed, or stopped by the sink: the handle stays.
    backend.fail(1);
    backend.stopResolving(2);
    EXPECT_EQ(sink.calls.mid(2), QStringList{"failed 1"});
    EXPECT_EQ(backend.running, QStringList{"browse"});
    backend.resolve(1, longMs);
    backend.resolve(2, longMs);
    EXPECT_EQ(backend.running, (QStringList{"browse", "resolve 1", "resolve 2"}));

    // Stopped: the handle is gone, and a late answer is not passed on.
    backend.stopHandle(1);
    backend.answer(1, 8443);
    backend.resolve(1, longMs);
    EXPECT_EQ(backend.running, (QStringList{"browse", "resolve 2"}));
    EXPECT_EQ(sink.calls.mid(2), QStringList{"failed 1"});

    // A removal is passed on, and its handle's resolution ends with it.
    backend.unsee("Den");
    EXPECT_EQ(sink.calls.last(), QStringLiteral("removed 2"));
    EXPECT_EQ(backend.running, QStringList{"browse"});
}

TEST_F(DiscoveryBookkeepingTest, ARemovalEndsOnlyTheHandleOfItsPlace) {
    start();
    // One service seen on IPv4 and IPv6 of one interface, and on another interface; dns_sd
    // names its removals with the final dot, Avahi without.
    backend.see("Work", "_orrila._tcp", "local", 2, 0);
    backend.see("Work", "_orrila._tcp", "local", 2, 1);
    backend.see("Work", "_orrila._tcp.", "local.", 3, 0);
    for (ServiceHandle handle = 1; handle <= 3; ++handle)
        backend.resolve(handle, longMs);
    const qsizetype before = sink.calls.size();

    backend.unsee("Work", "_orrila._tcp", "local", 2, 1);
    EXPECT_EQ(sink.calls.mid(before), QStringList{"removed 2"});
    EXPECT_EQ(backend.running, (QStringList{"browse", "resolve 1", "resolve 3"}));
    // Gone already, or never seen there: nothing to tell.
    backend.unsee("Work", "_orrila._tcp", "local", 2, 1);
    backend.unsee("Work", "_orrila._tcp", "local", 4, 0);
    backend.unsee("Den");
    EXPECT_EQ(sink.calls.mid(before), QStringList{"removed 2"});

    backend.unsee("Work", "_orrila._tcp.", "local.", 3, 0);
    // One the sink stopped has nothing left to remove.
    backend.stopHandle(1);
    backend.unsee("Work");
    EXPECT_EQ(sink.calls.mid(before), (QStringList{"removed 2", "removed 3"}));
    EXPECT_EQ(backend.running, QStringList{"browse"});

    // dns_sd names no protocol: one place seen twice (IPv4 and IPv6) is removed once each time,
    // the oldest first.
    backend.see("Den");
    backend.see("Den");
    backend.unsee("Den");
    EXPECT_EQ(sink.calls.last(), QStringLiteral("removed 4"));
    backend.unsee("Den");
    EXPECT_EQ(sink.calls.last(), QStringLiteral("removed 5"));
    const qsizetype removals = sink.calls.size();
    backend.unsee("Den");
    EXPECT_EQ(sink.calls.size(), removals);
}

struct RefusedCase {
    const char* label;
    bool stopFirst;
    QStringList told;
};

TEST_F(DiscoveryBookkeepingTest, ARefusedResolutionIsToldFromTheEventLoop) {
    const RefusedCase cases[] = {{"told", false, {"failed 1"}},
                                 {"its handle stopped first", true, {}}};
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingSink sink;
        FakeBackend backend;
        backend.startBrowsing(sink, "_orrila._tcp.", "local.");
        backend.see("Work");
        sink.calls.clear();
        backend.canResolve = false;
        backend.resolve(1, longMs);
        // resolve() is called from the sink's own entry points.
        EXPECT_TRUE(sink.calls.isEmpty());
        if (c.stopFirst)
            backend.stopHandle(1);
        deliverQueued();
        EXPECT_EQ(sink.calls, c.told);
        EXPECT_EQ(backend.running, QStringList{"browse"});
    }
}

struct NameCase {
    const char* label;
    const char* type;
    const char* domain;
};

TEST_F(DiscoveryBookkeepingTest, NamesAreQualifiedForTheSinkAndBareForThePlatform) {
    // Avahi gives types and domains without the final dot, dns_sd with it.
    const NameCase cases[] = {{"without the dot", "_orrila._tcp", "local"},
                              {"with the dot", "_orrila._tcp.", "local."}};
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingSink sink;
        FakeBackend backend;
        backend.startBrowsing(sink, "_orrila._tcp.", "local.");
        backend.see("Orrila Wörk", c.type, c.domain);
        backend.resolve(1, longMs);
        EXPECT_EQ(sink.calls, QStringList{"found 1 Orrila Wörk _orrila._tcp. local."});
        EXPECT_EQ(backend.resolving, QStringList{"Orrila Wörk _orrila._tcp local"});
    }
}

} // namespace
