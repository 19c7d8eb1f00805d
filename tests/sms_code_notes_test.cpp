// The watch for codes against a phone on loopback: which messages raise a desktop note, through
// the freedesktop notification service on a private session bus; what choosing a note's button
// does; and when the watch asks the phone at all.
#include "support/FakeNotificationService.h"
#include "support/ModelFixture.h"
#include "support/PrivateBus.h"

#include "model/ClipboardTransfer.h"
#include "model/SmsWatch.h"
#include "platform/linux/DBusNotifications.h"

#include <QSettings>
#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString smsPath = QStringLiteral("/v1/sms");

SmsMessage sms(qint64 id, qint64 date, const QString& body) {
    SmsMessage message = FakePhone::message(id, body);
    message.date = date;
    return message;
}

constexpr qint64 start = 1'700'000'000'000;

} // namespace

class SmsWatchTest : public ModelFixture {
protected:
    static void SetUpTestSuite() {
        bus = new PrivateBus;
        if (!bus->start()) {
            delete bus;
            bus = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(bus, nullptr) << "dbus-daemon did not start (scripts/packages.sh: dbus)";
        service = std::make_unique<FakeNotificationService>(bus->address(),
                                                            QStringLiteral("notification-service"));
        ASSERT_TRUE(service->serving());
        makeNotifications = [] {
            return std::make_unique<DBusNotifications>(
                QDBusConnection::connectToBus(bus->address(), QStringLiteral("orrila")));
        };
        ModelFixture::SetUp();
        phone.sms = {sms(1, start, QStringLiteral("Your login code is 111111"))};
        advertise(phone.phone());
        ASSERT_TRUE(pairWith(phone));
    }
    void TearDown() override {
        ModelFixture::TearDown();
        QDBusConnection::disconnectFromBus(QStringLiteral("orrila"));
        service.reset();
    }

    [[nodiscard]] SmsWatch* watch() const { return model->sms()->watch(); }
    // Switches the watch on with a short interval, and waits for its first page (the baseline).
    void watchFast() {
        watch()->setInterval(20ms);
        const int before = phone.count(smsPath);
        model->sms()->setWatching(true);
        ASSERT_TRUE(phone.waitForRequests(smsPath, before + 1));
        ASSERT_TRUE(waitUntil([&] { return !watch()->requestRunning(); }));
    }
    // Lets the watch ask the phone `n` more times.
    void pollsMore(int n) { ASSERT_TRUE(phone.waitForRequests(smsPath, phone.count(smsPath) + n)); }
    [[nodiscard]] bool quiet() const {
        return !watch()->requestRunning() && !watch()->pollScheduled();
    }

    static PrivateBus* bus;
    std::unique_ptr<FakeNotificationService> service;
    FakePhone phone;
};

PrivateBus* SmsWatchTest::bus = nullptr;

TEST_F(SmsWatchTest, OneNoteForANewCodeNoneForMessagesListedAtTheStart) {
    watchFast();
    pollsMore(3);
    EXPECT_TRUE(service->notes().isEmpty());

    // The body is markup for some services: the message's own angle brackets must show as text.
    phone.sms.prepend(sms(2, start + 1000,
                          QStringLiteral("<b>Bank</b> & co: your sign-in code "
                                         "is 482913, backup 5521")));
    phone.sms.prepend(sms(3, start + 2000, QStringLiteral("See you at noon")));
    ASSERT_TRUE(waitUntil([&] { return service->notes().size() == 1; }));
    pollsMore(3);
    ASSERT_EQ(service->notes().size(), 1);
    const FakeNotificationService::Note note = service->notes().first();
    EXPECT_EQ(note.summary, phone.sms[1].sender);
    EXPECT_EQ(note.body,
              "&lt;b&gt;Bank&lt;/b&gt; &amp; co: your sign-in code is 482913, backup 5521");
    EXPECT_EQ(note.actions,
              (QStringList{"copy-code-482913", "Copy 482913", "copy-code-5521", "Copy 5521"}));

    // Choosing a button puts its code on the clipboard, marked as a secret.
    service->invoke(note.id, QStringLiteral("copy-code-5521"));
    ASSERT_TRUE(waitUntil([&] { return clipboard->text == "5521"; }));
    EXPECT_TRUE(clipboard->secret);
}

TEST_F(SmsWatchTest, OnlyTheServiceAndOnlyOfferedButtonsCopy) {
    watchFast();
    phone.sms.prepend(sms(2, start + 1000, QStringLiteral("Code 482913")));
    ASSERT_TRUE(waitUntil([&] { return service->notes().size() == 1; }));
    const uint id = service->notes().first().id;

    // Another client of the bus sends the service's signal; the service names a button no note
    // had, or a note the program never showed.
    QDBusConnection rogue = QDBusConnection::connectToBus(bus->address(), QStringLiteral("rogue"));
    FakeNotificationService::invokeFrom(rogue, id, QStringLiteral("copy-code-482913"));
    service->invoke(id, QStringLiteral("copy-code-999999"));
    service->invoke(id + 100, QStringLiteral("copy-code-482913"));
    // The real one comes last, on the same bus: once it has arrived, so have the others.
    service->invoke(id, QStringLiteral("copy-code-482913"));
    ASSERT_TRUE(waitUntil([&] { return clipboard->writes > 0; }));
    QTest::qWait(50);
    EXPECT_EQ(clipboard->writes, 1);
    EXPECT_EQ(clipboard->text, "482913");

    // A closed note's buttons are gone.
    service->CloseNotification(id);
    QTest::qWait(50);
    service->invoke(id, QStringLiteral("copy-code-482913"));
    FakeNotificationService::invokeFrom(rogue, id, QStringLiteral("copy-code-482913"));
    phone.sms.prepend(sms(3, start + 2000, QStringLiteral("Code 777777")));
    ASSERT_TRUE(waitUntil([&] { return service->notes().size() == 2; }));
    service->invoke(service->notes().last().id, QStringLiteral("copy-code-777777"));
    ASSERT_TRUE(waitUntil([&] { return clipboard->text == "777777"; }));
    EXPECT_EQ(clipboard->writes, 2);
    QDBusConnection::disconnectFromBus(QStringLiteral("rogue"));
}

TEST_F(SmsWatchTest, ANewOwnerOfTheServiceCannotChooseTheNotesOfTheOldOne) {
    watchFast();
    phone.sms.prepend(sms(2, start + 1000, QStringLiteral("Code 482913")));
    ASSERT_TRUE(waitUntil([&] { return service->notes().size() == 1; }));
    const uint id = service->notes().first().id;

    // The service ends and another client takes its name: it knows the ids, and sends the signal
    // for an old note, as the service it replaced would have.
    service->releaseName();
    FakeNotificationService successor(bus->address(), QStringLiteral("successor"));
    ASSERT_TRUE(successor.serving());
    successor.invoke(id, QStringLiteral("copy-code-482913"));
    // The old one, no longer the service, is not heard either.
    service->invoke(id, QStringLiteral("copy-code-482913"));

    // A note the successor shows is its own to choose; its signal comes after the others.
    phone.sms.prepend(sms(3, start + 2000, QStringLiteral("Code 777777")));
    ASSERT_TRUE(waitUntil([&] { return successor.notes().size() == 1; }));
    successor.invoke(successor.notes().first().id, QStringLiteral("copy-code-777777"));
    ASSERT_TRUE(waitUntil([&] { return clipboard->writes > 0; }));
    QTest::qWait(50);
    EXPECT_EQ(clipboard->writes, 1);
    EXPECT_EQ(clipboard->text, "777777");
}

TEST_F(SmsWatchTest, ACopyTheClipboardRefusedIsSaidInANoteWithTheCode) {
    watchFast();
    phone.sms.prepend(sms(2, start + 1000, QStringLiteral("Code 482913")));
    ASSERT_TRUE(waitUntil([&] { return service->notes().size() == 1; }));
    const uint id = service->notes().first().id;
    clipboard->refuses = true;
    QSignalSpy activations(model->clipboard(), &ClipboardTransfer::activationRequested);
    model->clipboard()->setActivationPatience(50ms);

    // The service hands over an activation token with the action: the window is asked to come
    // forward with it; it does not, so the program says so, with the code.
    service->invoke(id, QStringLiteral("copy-code-482913"), QStringLiteral("desk-token-7"));
    ASSERT_TRUE(waitUntil([&] { return service->notes().size() == 2; }));
    ASSERT_EQ(activations.size(), 1);
    EXPECT_EQ(activations.first().first().toString(), "desk-token-7");
    const FakeNotificationService::Note said = service->notes().last();
    EXPECT_EQ(said.summary, "Code not copied");
    EXPECT_TRUE(said.body.contains(QStringLiteral("482913"))) << said.body.toStdString();
    EXPECT_TRUE(said.actions.isEmpty());
    EXPECT_TRUE(clipboard->text.isEmpty());
}

TEST_F(SmsWatchTest, NoControlOrDirectionCharacterReachesTheService) {
    watchFast();
    SmsMessage message = sms(2, start + 1000, QStringLiteral("Code\u0007 482913\u202E\u001B[2J"));
    message.sender = QStringLiteral("Bank\u001B[31m\u2067moc\u0001\tx");
    phone.sms.prepend(message);
    ASSERT_TRUE(waitUntil([&] { return service->notes().size() == 1; }));
    const FakeNotificationService::Note note = service->notes().first();
    EXPECT_EQ(note.summary, QStringLiteral("Bank\uFFFD[31m\uFFFDmoc\uFFFD x"));
    EXPECT_EQ(note.body, QStringLiteral("Code\uFFFD 482913\uFFFD\uFFFD[2J"));
}

TEST_F(SmsWatchTest, SwitchedOffOrUnpairedItAsksNothingAndANewStartIsANewBaseline) {
    watchFast();
    // Off, a running request is dropped at once, and poll() starts none (it would synchronously).
    model->sms()->setWatching(false);
    EXPECT_TRUE(quiet());
    phone.sms.prepend(sms(2, start + 1000, QStringLiteral("Code 482913")));
    watch()->poll();
    EXPECT_TRUE(quiet());
    QTest::qWait(100);
    EXPECT_TRUE(service->notes().isEmpty());
    // Remembered for the next run.
    EXPECT_FALSE(QSettings().value(QStringLiteral("sms-watch-codes")).toBool());

    // Listed when the watch starts again: no note.
    watchFast();
    EXPECT_TRUE(QSettings().value(QStringLiteral("sms-watch-codes")).toBool());
    pollsMore(2);
    EXPECT_TRUE(service->notes().isEmpty());

    // The phone ends the pairing: the watch stops with it.
    phone.replyWith(smsPath, FakePhone::error(401, QStringLiteral("Pairing expired.")));
    ASSERT_TRUE(waitUntil([&] { return !model->session()->paired(); }));
    ASSERT_TRUE(waitUntil([&] { return quiet(); }));
    phone.clearOverrides();
    const int unpaired = phone.count(smsPath);
    phone.sms.prepend(sms(3, start + 2000, QStringLiteral("Code 777777")));
    watch()->poll();
    QTest::qWait(100);
    EXPECT_EQ(phone.count(smsPath), unpaired);
    EXPECT_TRUE(service->notes().isEmpty());
    EXPECT_TRUE(model->sms()->watching());

    // Paired again, it starts from what the phone lists then.
    model->session()->pair(phone.code);
    ASSERT_TRUE(waitUntil([&] { return model->session()->paired(); }));
    pollsMore(3);
    EXPECT_TRUE(service->notes().isEmpty());
}

TEST_F(SmsWatchTest, PausesWhileThePhoneIsUnavailableAndCatchesUpAfter) {
    watchFast();
    withdraw(phone.phone().id);
    ASSERT_EQ(model->session()->message(),
              "Phone unavailable. Open Orrila on your phone to reconnect.");
    ASSERT_TRUE(waitUntil([&] { return quiet(); }));
    const int asked = phone.count(smsPath);
    phone.sms.prepend(sms(2, start + 1000, QStringLiteral("Code 482913")));
    watch()->poll();
    QTest::qWait(100);
    EXPECT_EQ(phone.count(smsPath), asked);

    // Back: the message that came meanwhile is new.
    advertise(phone.phone());
    ASSERT_TRUE(waitUntil([&] { return service->notes().size() == 1; }));
    EXPECT_EQ(service->notes().first().actions.value(0), "copy-code-482913");

    // The program ends (its window closed): the watch stops for good.
    model->shutdown();
    EXPECT_TRUE(quiet());
    // A request starts synchronously in poll(), so none started.
    watch()->poll();
    EXPECT_TRUE(quiet());
}

TEST_F(SmsWatchTest, AsksOneRequestAtATimeAndAnIntervalApart) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point now{};
    watch()->setClock([&] { return now; });
    const int before = phone.count(smsPath);
    phone.hold(smsPath);
    model->sms()->setWatching(true);
    ASSERT_TRUE(phone.waitForHeld(1));

    // In flight: however late it is, no second request.
    now += 60s;
    watch()->poll();
    watch()->poll();
    QTest::qWait(50);
    EXPECT_EQ(phone.count(smsPath), before + 1);
    EXPECT_TRUE(watch()->requestRunning());
    now -= 60s;
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !watch()->requestRunning(); }));
    EXPECT_TRUE(watch()->pollScheduled());

    // Answered: the next one waits the interval, counted from the start of the last.
    now += 9999ms;
    watch()->poll();
    QTest::qWait(50);
    EXPECT_EQ(phone.count(smsPath), before + 1);
    now += 1ms;
    watch()->poll();
    ASSERT_TRUE(phone.waitForRequests(smsPath, before + 2));
    ASSERT_TRUE(waitUntil([&] { return !watch()->requestRunning(); }));

    // Switching off and on again does not make it come sooner.
    model->sms()->setWatching(false);
    model->sms()->setWatching(true);
    watch()->poll();
    QTest::qWait(50);
    EXPECT_EQ(phone.count(smsPath), before + 2);

    // The SMS view's own load is a request too: the watch waits for a later turn.
    phone.hold(smsPath);
    model->sms()->refreshSms();
    ASSERT_TRUE(phone.waitForHeld(1));
    now += 10s;
    watch()->poll();
    QTest::qWait(50);
    EXPECT_EQ(phone.count(smsPath), before + 3);
    EXPECT_FALSE(watch()->requestRunning());
    phone.release();
}

TEST_F(SmsWatchTest, WithoutANotificationServiceItStillUpdatesTheOpenList) {
    service.reset();
    phone.smsPageSize = 50;
    model->sms()->refreshSms();
    ASSERT_TRUE(waitUntil([&] { return model->sms()->count() == 1 && !model->sms()->smsBusy(); }));
    model->sms()->noteCopy(0, QStringLiteral("111111"), true);
    watchFast();
    phone.sms.prepend(sms(2, start + 1000, QStringLiteral("Code 482913")));
    phone.sms.prepend(sms(3, start + 2000, QStringLiteral("Code 777777")));
    ASSERT_TRUE(waitUntil([&] { return model->sms()->count() == 3; }));
    const QList<SmsMessage>& listed = model->sms()->messages();
    EXPECT_EQ(listed[0].id, 3);
    EXPECT_EQ(listed[1].id, 2);
    EXPECT_EQ(listed[2].id, 1);
    // The card that was there keeps its mark.
    EXPECT_EQ(model->sms()->data(model->sms()->index(2), SmsFeed::CopiedRole), "111111");

    // More new messages than a page: the page replaces the list, as a refresh would.
    phone.smsPageSize = 2;
    for (qint64 id = 4; id <= 6; ++id)
        phone.sms.prepend(sms(id, start + id * 1000, QStringLiteral("Hello")));
    ASSERT_TRUE(waitUntil([&] { return model->sms()->messages().value(0).id == 6; }));
    EXPECT_EQ(model->sms()->count(), 2);
    EXPECT_TRUE(model->sms()->smsMore());

    // The view closed: the watch goes on but lists nothing.
    model->sms()->clearSms();
    phone.sms.prepend(sms(7, start + 7000, QStringLiteral("Hello")));
    pollsMore(3);
    EXPECT_EQ(model->sms()->count(), 0);
}

// Notes recorded by the fixture's fake, for what needs no bus.
class SmsWatchNotesTest : public ModelFixture {
protected:
    FakePhone phone;
};

TEST_F(SmsWatchNotesTest, ManyNewMessagesAtOnceGiveAtMostThreeNotesNewestOnTop) {
    phone.sms = {sms(1, start, QStringLiteral("Hello"))};
    phone.smsPageSize = 50;
    advertise(phone.phone());
    ASSERT_TRUE(pairWith(phone));
    model->sms()->watch()->setInterval(20ms);
    model->sms()->setWatching(true);
    ASSERT_TRUE(phone.waitForRequests(smsPath, 1));
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->watch()->requestRunning(); }));

    for (qint64 id = 2; id <= 40; ++id)
        phone.sms.prepend(sms(id, start + id * 1000,
                              QStringLiteral("Code %1, also 1111 2222 3333").arg(100000 + id)));
    ASSERT_TRUE(waitUntil([&] { return !notifications->notes.isEmpty(); }));
    ASSERT_TRUE(phone.waitForRequests(smsPath, phone.count(smsPath) + 3));
    ASSERT_EQ(notifications->notes.size(), 3);
    EXPECT_EQ(notifications->notes[2].actions.value(0).label, "Copy 100040");
    EXPECT_EQ(notifications->notes[0].actions.value(0).label, "Copy 100038");
    // At most three buttons a note.
    EXPECT_EQ(notifications->notes[2].actions.size(), 3);
}

TEST_F(SmsWatchNotesTest, TheNoteShowsNoDisguisedSenderAndAShortBody) {
    phone.sms = {};
    advertise(phone.phone());
    ASSERT_TRUE(pairWith(phone));
    model->sms()->watch()->setInterval(20ms);
    model->sms()->setWatching(true);
    ASSERT_TRUE(phone.waitForRequests(smsPath, 1));
    SmsMessage message =
        sms(1, start, QStringLiteral("Your code is 482913.\n") + QString(300, u'x'));
    message.sender = QStringLiteral("Bank\u202Emoc.live\nline");
    phone.sms = {message};
    ASSERT_TRUE(waitUntil([&] { return !notifications->notes.isEmpty(); }));
    const DesktopNotifications::Note note = notifications->notes.first();
    EXPECT_EQ(note.summary, QStringLiteral("Bank\uFFFDmoc.live line"));
    EXPECT_TRUE(note.body.startsWith(QStringLiteral("Your code is 482913. xxx")));
    EXPECT_LE(note.body.size(), 101);
    EXPECT_TRUE(note.body.endsWith(QChar(0x2026)));
}
