// The connection doctor in the main window (offscreen): offered after the wait or at once when the
// search failed, and showing what it found. Without an Avahi daemon it runs against this system in
// a child process whose system bus has no Avahi on it (or is not there at all).
#include "support/DoctorWindow.h"
#include "support/WithoutAvahi.h"

#include "model/PhoneByAddress.h"
#include "platform/linux/doctor/LinuxSystemCheck.h"
#include "ui/ConnectionDoctor.h"
#include "ui/ViewRules.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QTimer>
#include <algorithm>

namespace {

// The plain TEST further down does not derive from DoctorWindow, so the fixture's waiting limit
// needs a name at file scope.
constexpr int patienceMs = DoctorWindow::patienceMs;

// Searches depth first through the visual children, starting with the item itself, and returns the
// first match or nullptr. Started at a card it stays within that card, which matters for part
// names such as findingProblem that are looked up in one card after another. The item passed in
// must not be null.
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
    // Replaces the list of phones on each call, so only the latest read can be seen. Writing it
    // under the lock lets a test look at it while a check runs on another thread.
    SystemFacts read(const QList<PhoneAddress>& phones) override {
        QMutexLocker lock(&mutex);
        asked = phones;
        return m_facts;
    }
    // Public because tests must hold it while they read the list below.
    QMutex mutex;
    QList<PhoneAddress> asked;

private:
    // Fixed at construction: the phones passed to read() do not change the outcome handed back for
    // them.
    SystemFacts m_facts;
};

// The baseline that gives no finding at all; tests spoil or add one fact and can then put the
// finding down to that change.
SystemFacts healthySystem() {
    SystemFacts facts;
    facts.avahi = {true, true, true};
    facts.names = {QStringLiteral("hosts: files mdns4_minimal [NOTFOUND=return] dns"), true};
    // A second interface stands next to lo because loopback alone is a finding of its own.
    facts.interfaces = {{"lo", true, true, true, true, true},
                        {"wlp2s0", true, true, true, false, true}};
    return facts;
}

} // namespace

class DoctorView : public DoctorWindow {
protected:
    // Gives an empty string when the check has no card, so a missing finding fails the caller's
    // comparison instead of ending the program.
    QString problemOf(const QString& check) const {
        QQuickItem* card = item(QStringLiteral("finding.") + check);
        if (!card)
            return {};
        return findIn(card, QStringLiteral("findingProblem"))->property("text").toString();
    }
    // Empty for a missing card as well as for a finding without a fix. A test that expects no fix
    // has to establish first that the card is there.
    QString fixOf(const QString& check) const {
        QQuickItem* card = item(QStringLiteral("finding.") + check);
        if (!card)
            return {};
        return findIn(card, QStringLiteral("findingFix"))->property("text").toString();
    }
};

TEST_F(DoctorView, OffersTheDoctorOnceNoPhoneShowedUpForAWhile) {
    ASSERT_EQ(contentName(), "emptyState");
    ASSERT_NE(doctor(), nullptr);
    // The default is checked before it is shortened, and so is the hidden button: with 200 ms
    // instead of 10000 it could appear before the test looked.
    EXPECT_EQ(doctor()->offerDelayMs(), 10000);
    EXPECT_FALSE(isShown(QStringLiteral("doctorButton")));
    doctor()->setOfferDelayMs(200);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("doctorButton")); }));
    EXPECT_EQ(find(QStringLiteral("doctorButton"))->property("text"), "Check Connection");
}

TEST_F(DoctorView, OffersTheDoctorAtOnceWhenTheSearchFailed) {
    EXPECT_FALSE(isShown(QStringLiteral("doctorButton")));
    // The delay keeps its default here, so a button visible right after settling comes from the
    // failed search and not from the wait.
    discovery->searchNotStarted();
    settle();
    EXPECT_TRUE(isShown(QStringLiteral("doctorButton")));
}

TEST_F(DoctorView, TriesTheFoundPhonesAndShowsOnlyWhatFails) {
    SystemFacts facts = healthySystem();
    // Only Ada gets an outcome, a refused connection on 8443; the port has to turn up again in the
    // text of the finding.
    facts.phones = {{"Pixel of Ada", "pixel-ada.local", 8443, PhoneReachFacts::Outcome::refused}};
    auto reader = std::make_unique<CannedReader>(facts);
    // Ownership moves on through the check to the doctor, so this pointer is only borrowed. It is
    // not used after the next useCheck hands in another reader.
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
        // The block frees the lock before the test goes on; held any longer, it would block the
        // reader in the next run.
        QMutexLocker lock(&canned->mutex);
        ASSERT_EQ(canned->asked.size(), 2);
        EXPECT_EQ(canned->asked.at(0).host, "pixel-ada.local");
        EXPECT_EQ(canned->asked.at(0).port, 8443);
    }
    EXPECT_TRUE(isShown(QStringLiteral("doctorFindings")));
    // The list takes the height of its cards, up to its limit.
    ASSERT_TRUE(waitUntil([&] {
        // A card can exist before it has a height, and a list still at 0 would then pass. With the
        // height known, a card of 200 asks for a list of at least 200, and one of 400 for 330
        // only.
        const QQuickItem* card = item(QStringLiteral("finding.phone"));
        return card && card->height() > 0 &&
               item(QStringLiteral("doctorFindings"))->height() >= std::min(card->height(), 330.0);
    }));
    EXPECT_TRUE(problemOf("phone").contains("refuses connections on port 8443"));
    EXPECT_EQ(item(QStringLiteral("finding.avahi")), nullptr);
    EXPECT_FALSE(isShown(QStringLiteral("doctorAllClear")));
    EXPECT_EQ(find(QStringLiteral("doctorButton"))->property("text"), "Check Again");

    // A system with nothing wrong says so.
    doctor()->useCheck(
        std::make_unique<LinuxSystemCheck>(std::make_unique<CannedReader>(healthySystem())));
    // The second run must also clear the finding of the first: the list goes away as the all-clear
    // comes.
    ASSERT_TRUE(runDoctor());
    EXPECT_TRUE(isShown(QStringLiteral("doctorAllClear")));
    EXPECT_FALSE(isShown(QStringLiteral("doctorFindings")));
}

TEST_F(DoctorView, CopyingAFixSaysWhetherTheClipboardTookIt) {
    SystemFacts facts = healthySystem();
    // This one flag is enough for an avahi finding that has a fix to copy.
    facts.avahi.daemonOnBus = false;
    doctor()->useCheck(std::make_unique<LinuxSystemCheck>(std::make_unique<CannedReader>(facts)));
    discovery->searchNotStarted();
    ASSERT_TRUE(runDoctor());
    QQuickItem* card = item(QStringLiteral("finding.avahi"));
    ASSERT_NE(card, nullptr);
    QQuickItem* copy = findIn(card, QStringLiteral("copyFix"));
    QQuickItem* refused = findIn(card, QStringLiteral("fixCopyRefused"));
    ASSERT_TRUE(copy && refused);

    // The refusal comes first, so the second click also shows that a success takes the message
    // away again.
    clipboard->refuses = true;
    ASSERT_TRUE(click(copy));
    EXPECT_TRUE(refused->isVisible());
    EXPECT_EQ(refused->property("text"), ViewRules::copyRefused());
    EXPECT_EQ(copy->property("text"), "Copy");
    // The button keeps its label and the clipboard stays empty, so nothing claims a copy that did
    // not happen.
    EXPECT_EQ(clipboard->text, "");

    clipboard->refuses = false;
    ASSERT_TRUE(click(copy));
    EXPECT_FALSE(refused->isVisible());
    EXPECT_EQ(copy->property("text"), "Copied");
    // Compared with the fix on the card: what is pasted has to be the command the user read.
    EXPECT_EQ(clipboard->text, fixOf("avahi"));
}

// Run by FindingsWithoutAvahi in a child process.
TEST_F(DoctorView, ChildShowsTheFindingsOfThisSystem) {
    const QByteArray mode = qgetenv("ORRILA_DOCTOR_CHILD");
    // In an ordinary run of all tests the variable is not set, and the findings would depend on
    // the machine.
    if (mode.isEmpty())
        GTEST_SKIP() << "runs as a child of FindingsWithoutAvahi";
    // No useCheck here: the doctor keeps the check it came with instead of a canned one.
    discovery->searchNotStarted();
    ASSERT_TRUE(runDoctor());
    ASSERT_TRUE(isShown(QStringLiteral("doctorFindings")));
    // Without a bus the finding must name the bus and how to start it, as starting Avahi would not
    // help yet. With a bus, the missing service is the problem.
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
    // Handed to the child as the value of ORRILA_DOCTOR_CHILD. The child compares it with "no-bus"
    // and takes any other non-empty value as a bus without Avahi, so both places must change
    // together.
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
        // Asserted in the no-bus case too, so runChild has to report true where no bus was asked
        // for. The exit code below means something only once the child has finished.
        ASSERT_TRUE(run.busStarted) << "the private bus did not start";
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        // A child that skipped its test exits with 0 as well, but googletest then counts 0 tests
        // as passed. This line shows that the test really ran.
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
    EXPECT_FALSE(isShown(QStringLiteral("finding.multicast")));

    // The space rules this out as an address or a host name, yet the field is no longer empty, so
    // the button can be clicked and the refusal comes from the check of the input.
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

namespace {

// Every text a user sees in the window now: labels, buttons, placeholders.
void shownTexts(QQuickItem* item, QStringList& texts) {
    // Leaving here drops the whole subtree. isVisible() takes hidden parents into account, but
    // opacity is each item's own value: a child of an item at 0 still reports 1.
    if (!item->isVisible() || item->opacity() == 0)
        return;
    for (const char* property : {"text", "placeholderText"}) {
        const QVariant value = item->property(property);
        // An item without the property gives an invalid value, which the type check drops along
        // with anything that is not a string.
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            texts.append(value.toString());
    }
    for (QQuickItem* child : item->childItems())
        shownTexts(child, texts);
}

} // namespace

// What the window says before anyone asked is what the user sees and does; the reasons behind it
// wait in the doctor, a click away.
TEST_F(DoctorView, TheEmptyStateSpeaksTheUsersWordsWithTheDoctorAClickAway) {
    const QStringList jargon = {"Avahi",     "mDNS",  "5353",   "UDP",
                                "multicast", "D-Bus", "DNS-SD", "daemon"};
    // An ASSERT in here leaves only the lambda, not the test. The three states are checked before
    // the doctor runs, since its findings may use these words.
    const auto checkShown = [&](const char* state) {
        SCOPED_TRACE(state);
        settle();
        QStringList texts;
        shownTexts(window->contentItem(), texts);
        // Without any texts the loops below would check nothing and pass.
        ASSERT_FALSE(texts.isEmpty());
        for (const QString& text : texts)
            for (const QString& word : jargon)
                EXPECT_FALSE(text.contains(word, Qt::CaseInsensitive))
                    << text.toStdString() << " says " << word.toStdString();
    };
    ASSERT_EQ(contentName(), "emptyState");
    checkShown("looking");
    doctor()->setOfferDelayMs(0);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("doctorButton")); }));
    EXPECT_EQ(find(QStringLiteral("doctorButton"))->property("text"), "Check Connection");
    checkShown("doctor offered");
    discovery->searchNotStarted();
    checkShown("search failed");

    SystemFacts facts = healthySystem();
    facts.avahi.daemonOnBus = false;
    doctor()->useCheck(std::make_unique<LinuxSystemCheck>(std::make_unique<CannedReader>(facts)));
    ASSERT_TRUE(runDoctor());
    // Asked, the doctor keeps its precise words.
    EXPECT_TRUE(problemOf("avahi").contains("Avahi service")) << problemOf("avahi").toStdString();
    EXPECT_EQ(fixOf("avahi"), "sudo systemctl enable --now avahi-daemon");
    EXPECT_EQ(find(QStringLiteral("doctorButton"))->property("text"), "Check Again");
}

// Once it ran, the doctor tries the phones again as they come and go, nobody pressing anything.
TEST_F(DoctorView, TheOpenDoctorChecksAgainAsPhonesComeAndGo) {
    auto reader = std::make_unique<CannedReader>(healthySystem());
    CannedReader* canned = reader.get();
    doctor()->useCheck(std::make_unique<LinuxSystemCheck>(std::move(reader)));
    // Copies the hosts out under the lock, so callers compare a list that no running check can
    // change.
    const auto askedHosts = [canned] {
        QMutexLocker lock(&canned->mutex);
        QStringList hosts;
        for (const SystemReader::PhoneAddress& phone : canned->asked)
            hosts.append(phone.host);
        return hosts;
    };
    Phone ada = FakePhone().phone(QStringLiteral("p1"));
    ada.host = QStringLiteral("ada.local");
    Phone bob = FakePhone().phone(QStringLiteral("p2"));
    bob.host = QStringLiteral("bob.local");
    Phone cy = FakePhone().phone(QStringLiteral("p3"));
    cy.host = QStringLiteral("cy.local");
    publish({ada, bob});
    discovery->searchNotStarted();
    ASSERT_TRUE(runDoctor());
    EXPECT_EQ(askedHosts(), (QStringList{"ada.local", "bob.local"}));

    // Nothing calls runDoctor from here on, so a third host in the reader's list can only come
    // from a check the doctor started by itself.
    publish({ada, bob, cy});
    EXPECT_TRUE(waitUntil([&] { return askedHosts().size() == 3; }, patienceMs))
        << askedHosts().join(' ').toStdString();
    // Two phones remain, so the window still has no single one to choose and the empty state
    // stays.
    publish({bob, cy});
    EXPECT_TRUE(waitUntil(
        [&] {
            return askedHosts() == QStringList{"bob.local", "cy.local"};
        },
        patienceMs))
        << askedHosts().join(' ').toStdString();
    // Lets the last check end before the content is looked at and the window goes.
    EXPECT_TRUE(waitUntil([&] { return !doctor()->running(); }));
    EXPECT_EQ(contentName(), "emptyState");
}

namespace {

// A phone's own responder answering the question sent to its address, a turn of the event loop
// later.
class AnsweringQuery : public ServiceQuery {
public:
    explicit AnsweringQuery(Answer answer) : m_answer(std::move(answer)) {}
    void ask(const QHostAddress&, const QString&, Done done) override {
        // The timer's lambda holds copies of the callback and the answer, and m_alive is its
        // context: if the query is destroyed first, the callback is never called. The caller also
        // never gets its answer from inside ask().
        QTimer::singleShot(0, &m_alive, [done, answer = m_answer] { done(answer); });
    }

private:
    Answer m_answer;
    // Exists only to tie the pending timer to the lifetime of the query.
    QObject m_alive;
};

} // namespace

// A phone that answers at its address but was never heard announcing itself is a finding of the
// doctor's, after what this computer's own filters do, and the open panel shows it by itself.
TEST_F(DoctorView, APhoneHeardOnlyAtItsAddressIsAFindingOfItsOwn) {
    SystemFacts facts = healthySystem();
    // An enabled ufw whose one user rule accepts TCP port 22 gives the finding that the multicast
    // one must come after.
    facts.ufw = {QStringLiteral("ENABLED=yes"),
                 QStringLiteral("-A ufw-user-input -p tcp --dport 22 -j ACCEPT")};
    doctor()->useCheck(std::make_unique<LinuxSystemCheck>(std::make_unique<CannedReader>(facts)));
    const Phone phone = FakePhone().phone(QStringLiteral("p1"));
    // A discovery of its own that no phone is ever published to, so the phone counts as never
    // heard. It is declared before byAddress, which is built on it, and so outlives it.
    PhoneDiscovery heardNothing(std::make_unique<FakeDiscoveryBackend>());
    heardNothing.start();
    // Makes a new query for each call and reads the phone by reference, so the phone has to
    // outlive byAddress.
    PhoneByAddress byAddress(heardNothing, [&phone] {
        return std::make_unique<AnsweringQuery>(
            ServiceQuery::Answer{ServiceQuery::Outcome::answered,
                                 {{QStringLiteral("Orrila p1"), phone.port, txtRecord(phone)}}});
    });
    // Keeps the order of the findings, which the comparisons below rely on.
    const auto checks = [&] {
        QStringList names;
        for (const Finding& finding : doctor()->findings())
            names.append(finding.check);
        return names;
    };

    doctor()->setOfferDelayMs(0);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("doctorPanel")); }));
    // The panel has to exist before it can be given the test's object in place of its own. The
    // write returns false if there is no such property, which ends the test here.
    ASSERT_TRUE(QQmlProperty::write(item(QStringLiteral("doctorPanel")),
                                    QStringLiteral("byAddress"), QVariant::fromValue(&byAddress)));
    ASSERT_TRUE(runDoctor());
    EXPECT_EQ(checks(), QStringList{"ufw"});
    EXPECT_EQ(item(QStringLiteral("finding.multicast")), nullptr);

    // Attached before the connection is tried, or an early announcement would be missed. The
    // signal is named as a string because QQuickItem itself has no said().
    QSignalSpy said(find(QStringLiteral("doctorNews")), SIGNAL(said(QString)));
    // An address from a range reserved for documentation; the canned query ignores it and answers
    // anyway.
    byAddress.connectTo(QStringLiteral("192.0.2.7"));
    ASSERT_TRUE(waitUntil([&] { return byAddress.multicastFiltered(); }));
    ASSERT_TRUE(
        waitUntil([&] { return isShown(QStringLiteral("finding.multicast")); }, patienceMs));
    // The ufw finding stays first and the new one is added behind it, with no second runDoctor.
    EXPECT_EQ(checks(), (QStringList{"ufw", "multicast"}));
    EXPECT_TRUE(problemOf("multicast").contains("seems to filter multicast"))
        << problemOf("multicast").toStdString();
    // The card is known to be shown by now, so an empty text means that this finding offers no
    // fix.
    EXPECT_EQ(fixOf("multicast"), "");
    // Said as it appears, the finding that was there before not again.
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    // Equality, not contains: a message that repeated the ufw finding as well would fail here.
    EXPECT_EQ(said.last().at(0).toString(), problemOf("multicast"));
    EXPECT_EQ(contentName(), "emptyState");
    // The panel goes before the phones by address it was shown.
    closeWindow();
}
