// Start-up, the phone list rules, selection, error reporting and shutdown.
#include "support/ModelFixture.h"

#include <QSettings>

namespace {
// Drives a browser model against a fake discovery backend and a fake phone server, checking how
// phone lists, explicit selection, failed requests and shutdown change what the session and its
// features show. Lists enter through advertise, withdraw and publish, and the session keeps or
// replaces its selection in response. Requests run asynchronously, so tests wait for busy flags or
// filled lists before they check results. Where a test needs work still in flight, it holds
// replies on the phone, acts on the model, and then releases them.
const QString restarted = QStringLiteral("Sharing restarted. Enter the code shown on your phone.");
// Expected whenever the chosen phone is absent from the latest list, whether that list is empty or
// names only other phones.
const QString unavailable =
    QStringLiteral("Phone unavailable. Open Orrila on your phone to reconnect.");

// The fingerprint is one digit repeated 64 times, so two phones differ in it only when they are
// given different digits.
Phone makePhone(const QString& id, const QString& name, qint64 port,
                QChar fingerprintDigit = QLatin1Char('a')) {
    Phone phone;
    phone.id = id;
    phone.name = name;
    phone.host = QStringLiteral("127.0.0.1");
    phone.port = port;
    phone.fingerprint = QString(64, fingerprintDigit);
    return phone;
}

// Both phones share host and fingerprint; id, name and port tell them apart.
const Phone kitchen = makePhone(QStringLiteral("k"), QStringLiteral("Kitchen"), 8443);
const Phone work = makePhone(QStringLiteral("w"), QStringLiteral("Work"), 9443);

// Takes the phone by value, so the change lands on a copy and the shared constants stay as they
// are for the other tests.
Phone with(Phone phone, const std::function<void(Phone&)>& change) {
    change(phone);
    return phone;
}
} // namespace

// Adds a common starting state to the fixture. An ASSERT in a void helper returns only from that
// helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
class SelectionTest : public ModelFixture {
protected:
    // Two items and a message on the phone; paired, with the message listed.
    void pairWithAMessageListed(FakePhone& phone) {
        phone.media = {FakePhone::item(1), FakePhone::item(2)};
        phone.sms = {FakePhone::message(1)};
        ASSERT_TRUE(pairWith(phone));
        model->sms()->refreshSms();
        ASSERT_TRUE(waitUntil([&] { return !model->sms()->messages().isEmpty(); }));
    }
};

TEST_F(SelectionTest, StartsDiscoveryAndFollowsItsCallbacks) {
    // The fixture has already built the model, and building it is enough to start discovery once.
    EXPECT_EQ(backend->starts, 1);
    EXPECT_FALSE(model->session()->selected());
    EXPECT_TRUE(model->session()->phones().isEmpty());

    advertise(kitchen);
    ASSERT_EQ(model->session()->phones().size(), 1);
    EXPECT_EQ(model->session()->selected(), kitchen);
    EXPECT_EQ(model->session()->selectedValue().value<Phone>(), kitchen);

    // The search breaks off: what it listed cannot be vouched for, but the selection stays and
    // the failure is what the window says.
    const QString failure = QStringLiteral(
        "This computer can\u2019t look for phones right now. Check Connection tells why.");
    discovery->searchNotStarted();
    EXPECT_EQ(model->session()->message(), failure);
    EXPECT_TRUE(model->session()->phones().isEmpty());
    EXPECT_EQ(model->session()->selected(), kitchen);

    // Running again takes the failure back; the phone, found again, is the same selection.
    discovery->searchResumed();
    // The failure text goes as soon as the search resumes, before any phone has been found again.
    EXPECT_TRUE(model->session()->message().isEmpty());
    advertise(kitchen);
    EXPECT_EQ(model->session()->phones().size(), 1);
    EXPECT_EQ(model->session()->selected(), kitchen);
    EXPECT_TRUE(model->session()->message().isEmpty());

    // Another message is left alone.
    discovery->searchNotStarted();
    // The failure text is replaced before the search resumes, so resuming may clear only its own
    // text and not whatever message stands there.
    model->session()->setMessage(QStringLiteral("Pair again"));
    discovery->searchResumed();
    EXPECT_EQ(model->session()->message(), "Pair again");
}

// One row of the table: the choice made beforehand, the list that arrives, and the state expected
// afterwards. An empty messageAfter means that no message may be shown.
struct ListCase {
    const char* name;
    // A phone the user chose before the list arrives; none: nothing selected yet.
    std::optional<Phone> chosen;
    // Published in one step; the session must then list exactly these phones in this order,
    // including two entries with one id.
    QList<Phone> list;
    std::optional<Phone> selectedAfter;
    QString messageAfter;
    bool startedOver; // a new selection (unpaired, lists emptied)
};

TEST_F(SelectionTest, PhoneListRules) {
    // Each variant differs from kitchen in a single field, so its row shows that this field alone
    // is enough to restart the selection.
    const Phone movedPort = with(kitchen, [](Phone& p) { p.port = 8444; });
    const Phone newFingerprint = with(kitchen, [](Phone& p) { p.fingerprint = QString(64, u'b'); });
    const Phone renamed = with(kitchen, [](Phone& p) { p.name = QStringLiteral("Kitchen 2"); });
    const Phone withModel = with(kitchen, [](Phone& p) { p.model = QStringLiteral("Model 8"); });
    // Order matters where an id appears twice. With kitchen chosen on port 8443, the list {8444,
    // 8443} moves the selection to 8444 although an exact match follows, while {8443, 8444} keeps
    // it because the first entry is identical.
    const QList<ListCase> cases = {
        {"one phone first is selected", std::nullopt, {kitchen}, kitchen, {}, true},
        {"two phones first select nothing", std::nullopt, {kitchen, work}, std::nullopt, {}, false},
        {"empty first list selects nothing", std::nullopt, {}, std::nullopt, {}, false},
        {"one other phone after a choice", work, {kitchen}, work, unavailable, false},
        {"chosen phone still listed", kitchen, {work, kitchen}, kitchen, {}, false},
        {"another port restarts", kitchen, {movedPort}, movedPort, restarted, true},
        {"another fingerprint restarts",
         kitchen,
         {newFingerprint},
         newFingerprint,
         restarted,
         true},
        {"another name restarts", kitchen, {renamed}, renamed, restarted, true},
        {"a model now advertised restarts", kitchen, {withModel}, withModel, restarted, true},
        {"only the first of one id is compared",
         kitchen,
         {movedPort, kitchen},
         movedPort,
         restarted,
         true},
        {"identical first of one id keeps it", kitchen, {kitchen, movedPort}, kitchen, {}, false},
        {"empty list shows unavailable", kitchen, {}, kitchen, unavailable, false},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets a fresh model, so no selection, message or drag hint carries over from
        // the row before.
        makeModel();
        if (c.chosen) {
            model->select(*c.chosen);
            // Serves as a marker for a restart. It must be set after select, which would empty it
            // again.
            model->drag()->setDragStatus(DragHints::DragStatus::ready);
        }
        // Created after the explicit choice, so it counts only the changes that the published list
        // causes.
        QSignalSpy selected(model->session(), &PhoneSession::selectedChanged);
        publish(c.list);
        EXPECT_EQ(model->session()->phones(), c.list);
        EXPECT_EQ(model->session()->selected(), c.selectedAfter);
        EXPECT_EQ(model->session()->message(), c.messageAfter);
        // For example, no choice followed by {kitchen} gives one signal, while work chosen
        // followed by {kitchen} gives none, since work stays selected.
        EXPECT_EQ(selected.count(), c.startedOver && c.selectedAfter != c.chosen ? 1 : 0);
        // select empties the drag hint; nothing else does here.
        if (c.chosen) {
            EXPECT_EQ(model->drag()->dragMessage().isEmpty(), c.startedOver);
        }
    }
}

TEST_F(SelectionTest, UnavailableTextStaysWhenThePhoneReturnsUnchanged) {
    publish({kitchen});
    publish({});
    EXPECT_EQ(model->session()->message(), unavailable);
    // The first publish selected kitchen; starting the spy here leaves only the phone's return to
    // be counted.
    QSignalSpy selected(model->session(), &PhoneSession::selectedChanged);
    publish({kitchen});
    EXPECT_EQ(model->session()->message(), unavailable);
    EXPECT_EQ(selected.count(), 0);
}

TEST_F(SelectionTest, VanishedPhoneKeepsSelectionPairingAndMedia) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2)};
    advertise(phone.phone());
    model->session()->pair(phone.code);
    // Pairing includes loading the first page: once the session is idle, both items are listed.
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    ASSERT_TRUE(model->session()->paired());
    // Saves the original of item 1, so that the last check can show that a saved file is still
    // known after the phone has vanished.
    ASSERT_NE(await(model->originals()->localFile(phone.media[0])), QUrl());

    withdraw(QStringLiteral("p1"));
    EXPECT_TRUE(model->session()->phones().isEmpty());
    EXPECT_EQ(model->session()->message(), unavailable);
    EXPECT_EQ(model->session()->selected(), phone.phone());
    EXPECT_TRUE(model->session()->paired());
    EXPECT_EQ(model->media()->items().size(), 2);
    EXPECT_TRUE(model->originals()->isSaved(1));
}

TEST_F(SelectionTest, SelectStartsOverEvenForTheSamePhone) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2)};
    phone.sms = {FakePhone::message(1)};
    phone.clipboard = QStringLiteral("from phone");
    // A mode reported by the phone, which lets the test tell a kept mode from a reset one.
    phone.mode = ServingMode::light;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_NE(await(model->originals()->localFile(phone.media[0])), QUrl());
    model->sms()->refreshSms();
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->messages().isEmpty(); }));
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::receive);
    ASSERT_TRUE(waitUntil([&] { return !model->clipboard()->clipboardBusy(); }));
    model->drag()->setDragStatus(DragHints::DragStatus::preparing);
    // Confirms that there is a status to clear; without it the emptiness check after select would
    // prove nothing.
    ASSERT_FALSE(model->clipboard()->clipboardStatus().isEmpty());

    // The spies start once everything is filled, so each count belongs to the one select call
    // below.
    QSignalSpy items(model->media(), &MediaListing::itemsChanged);
    QSignalSpy paired(model->session(), &PhoneSession::pairedChanged);
    QSignalSpy cached(model->originals(), &Originals::savedChanged);
    QSignalSpy mode(model->session(), &PhoneSession::modeChanged);
    const int requestsBefore = phone.server().requestCount();
    model->select(phone.phone());

    EXPECT_EQ(model->session()->selected(), phone.phone());
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_TRUE(BrowserModelTestAccess::saved(*model).isEmpty());
    EXPECT_TRUE(model->sms()->messages().isEmpty());
    EXPECT_TRUE(model->clipboard()->clipboardStatus().isEmpty());
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
    EXPECT_FALSE(model->media()->more());
    EXPECT_FALSE(model->session()->busy());
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(paired.count(), 1);
    EXPECT_EQ(cached.count(), 1);
    // The mode of the last page stays until the next page.
    EXPECT_EQ(model->session()->modeText(), "light");
    EXPECT_EQ(mode.count(), 0);
    EXPECT_EQ(phone.server().requestCount(), requestsBefore);

    // The new client holds no token: refreshing needs a new pairing first.
    model->media()->refresh();
    // Without a token the refresh does not start at all, so the session is not busy even for a
    // moment.
    EXPECT_FALSE(model->session()->busy());
    ASSERT_TRUE(pairWith(phone));
    // The last request is the page load that follows the code exchange, and it carries the token
    // obtained there.
    EXPECT_EQ(phone.requests().last().headers.value("authorization"), "Bearer token-1");
}

// The session tells the features when a selection ends and when the next starts, and each
// feature resets itself: as the old selection ends, its tasks are cancelled with the old client
// still there and nothing cleared yet; as the new one starts, the new client is in place,
// unpaired and idle, and each feature then clears what it showed.
TEST_F(SelectionTest, FeaturesResetThemselvesAsTheSessionEndsAndStartsASelection) {
    FakePhone phone;
    ASSERT_NO_FATAL_FAILURE(pairWithAMessageListed(phone));
    // Marks item 2, giving the selection a count of 1 that must survive the ending signal and drop
    // to 0 afterwards.
    model->selection()->toggle(2);
    model->drag()->setDragStatus(DragHints::DragStatus::ready);
    // Gives the session a text to lose, so the handler for the new selection can check that it is
    // already gone by then.
    model->session()->setMessage(unavailable);
    // A page load (the exchange), a batch of originals and a clipboard transfer run as the
    // selection ends.
    phone.hold(QStringLiteral("/v1/media"));
    phone.hold(QStringLiteral("/v1/clipboard"));
    // The hold on /v1/media catches this page load as well as the original requested next, since
    // both paths begin with it.
    model->media()->refresh();
    ASSERT_EQ(model->batch()->download({1}), 1);
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::receive);
    // Page, original and clipboard make three. Waiting for them ensures that select interrupts
    // requests which have reached the phone.
    ASSERT_TRUE(phone.waitForHeld(3));
    ASSERT_TRUE(model->session()->busy());
    ASSERT_TRUE(model->batch()->running());
    ASSERT_TRUE(model->clipboard()->clipboardBusy());
    // Kept only to compare addresses; the handlers never call through it.
    PhoneClient* const old = model->session()->client();

    int ended = 0;
    int started = 0;
    // The model is the context object, so the handler runs directly inside select, on the same
    // thread, and is disconnected when the model goes. The counters therefore hold their final
    // values as soon as select returns.
    QObject::connect(model->session(), &PhoneSession::selectionEnding, model.get(), [&] {
        ++ended;
        EXPECT_EQ(started, 0);
        EXPECT_EQ(model->session()->client(), old);
        EXPECT_FALSE(model->batch()->running());
        // What the features showed is still there; only their tasks went.
        EXPECT_FALSE(model->sms()->messages().isEmpty());
        EXPECT_EQ(model->selection()->count(), 1);
        EXPECT_FALSE(model->drag()->dragMessage().isEmpty());
    });
    QObject::connect(model->session(), &PhoneSession::selectionStarted, model.get(), [&] {
        ++started;
        EXPECT_NE(model->session()->client(), old);
        EXPECT_FALSE(model->session()->paired());
        EXPECT_FALSE(model->session()->busy());
        EXPECT_TRUE(model->session()->message().isEmpty());
        EXPECT_EQ(model->session()->selected(), phone.phone());
    });
    model->select(phone.phone());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(model->sms()->messages().isEmpty());
    EXPECT_FALSE(model->sms()->smsBusy());
    EXPECT_FALSE(model->clipboard()->clipboardBusy());
    EXPECT_EQ(model->selection()->count(), 0);
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
    EXPECT_TRUE(model->media()->items().isEmpty());
    // The replies stay held through all the checks, so the cleared state comes from select and not
    // from a request that finished.
    phone.release();
}

TEST_F(SelectionTest, ReportShowsFailuresAndUnpairsOn401) {
    FakePhone phone;
    ASSERT_NO_FATAL_FAILURE(pairWithAMessageListed(phone));

    // Another status: only the message.
    phone.replyWith(QStringLiteral("/v1/media"),
                    FakePhone::error(404, QStringLiteral("Nothing here.")));
    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(model->session()->message(), "Nothing here.");
    EXPECT_TRUE(model->session()->paired());
    // A failed refresh leaves the earlier page in place.
    EXPECT_EQ(model->media()->items().size(), 2);
    EXPECT_EQ(model->sms()->messages().size(), 1);

    // A reply that is not HTTP at all: the transport's own text.
    phone.clearOverrides();
    TestResponse cut{200, QByteArray(10, 'x'), {}};
    // Five of the ten body bytes are cut off, so the load fails although the status is 200.
    cut.truncateBy = 5;
    phone.replyWith(QStringLiteral("/v1/media"), cut);
    model->media()->refresh();
    // Starting a refresh clears the previous message at once, so the text found later belongs to
    // this failure.
    EXPECT_TRUE(model->session()->message().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_FALSE(model->session()->message().isEmpty());
    EXPECT_NE(model->session()->message(), "Nothing here.");
    EXPECT_TRUE(model->session()->paired());

    // 401: unpaired, media and SMS emptied, the phone's text shown.
    phone.token = QStringLiteral("token-2");
    // The prepared reply has to go first, or it would answer in place of the token check.
    phone.clearOverrides();
    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_TRUE(model->sms()->messages().isEmpty());
    EXPECT_EQ(model->session()->message(), "Pairing expired. Pair again.");
}

TEST_F(SelectionTest, ShutdownCancelsSilentlyAndStopsDiscovery) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2), FakePhone::item(3), FakePhone::item(4)};
    ASSERT_TRUE(pairWith(phone));
    // Puts a known text in the message, so that an error reported by a cancelled task would show
    // up as a change.
    discovery->searchNotStarted();
    const QString shown = model->session()->message();
    ASSERT_FALSE(shown.isEmpty());

    // The question mark limits this hold to page requests; the path of an original continues with
    // a slash instead.
    phone.hold(QStringLiteral("/v1/media?"));
    phone.hold(QStringLiteral("/v1/media/4/original"));
    model->media()->loadPage();
    auto download = model->originals()->localFile(phone.media[3]);
    // Both requests must be at the phone before shutdown, so that it has running work to cancel.
    ASSERT_TRUE(phone.waitForHeld(2));
    ASSERT_TRUE(model->session()->busy());

    model->shutdown();
    EXPECT_EQ(backend->stops, 1);
    // Shutdown is silent in the window only: whoever awaits the download still gets an exception.
    EXPECT_THROW(await(std::move(download)), std::exception);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    phone.release();
    // Runs the event loop for a moment so that released replies could arrive; none may add the
    // fourth item, change the message or save the file.
    QTest::qWait(50);
    EXPECT_EQ(model->session()->message(), shown);
    EXPECT_EQ(model->media()->items().size(), 3);
    EXPECT_TRUE(model->session()->paired());
    EXPECT_EQ(model->session()->selected(), phone.phone());
    EXPECT_FALSE(model->originals()->isSaved(4));
}

TEST_F(SelectionTest, ShutdownWithNothingSelectedOnlyStopsDiscovery) {
    QSignalSpy message(model->session(), &PhoneSession::messageChanged);
    model->shutdown();
    EXPECT_EQ(backend->stops, 1);
    // Not even a change signal is allowed, which is stricter than finding the message empty at the
    // end.
    EXPECT_EQ(message.count(), 0);
    EXPECT_FALSE(model->session()->selected());
}

TEST_F(SelectionTest, ModelDestroyedWhileTasksWait) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2), FakePhone::item(3), FakePhone::item(4)};
    phone.sms = {FakePhone::message(1)};
    ASSERT_TRUE(pairWith(phone));
    phone.hold(QStringLiteral("/v1/"));
    // The client has at most 4 requests on the wire; the clipboard waits in its queue.
    auto original = model->originals()->localFile(phone.media[1]);
    auto thumbnail = model->thumbnails()->thumbnail(phone.media[0]);
    model->media()->loadPage();
    model->sms()->refreshSms();
    // Original, thumbnail, page and SMS fill the four places first, which makes the clipboard
    // request the one left in the queue.
    ASSERT_TRUE(phone.waitForHeld(4));
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::receive);

    // Destroys the model without calling shutdown, while four requests are held and one is queued.
    model.reset();
    phone.release();
    // The two tasks end differently when the model goes: the thumbnail gives an empty result, the
    // original throws.
    EXPECT_FALSE(await(std::move(thumbnail)));
    EXPECT_THROW(await(std::move(original)), std::exception);
    // Objects passed to deleteLater are destroyed here, so their cleanup is done before the folder
    // is checked for leftovers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(folderEntries().isEmpty());
}
