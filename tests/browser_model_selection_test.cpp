// Start-up, the phone list rules, selection, error reporting and shutdown.
#include "support/ModelFixture.h"

#include <QSettings>

namespace {
// Expected after PhoneListRules publishes a changed record for the chosen id. The comparison is
// exact, so a reworded message must be changed here too.
const QString restarted = QStringLiteral("Sharing restarted. Enter the code shown on your phone.");
const QString unavailable =
    QStringLiteral("Phone unavailable. Open Orrila on your phone to reconnect.");

// Two phones made here share host and fingerprint unless told otherwise, so kitchen and work
// differ by id, name and port. The model stays at its default, which the "a model now advertised"
// row relies on.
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

const Phone kitchen = makePhone(QStringLiteral("k"), QStringLiteral("Kitchen"), 8443);
const Phone work = makePhone(QStringLiteral("w"), QStringLiteral("Work"), 9443);

// Takes the phone by value, so the change lands on a copy and the shared constants keep their
// values for the other tests.
Phone with(Phone phone, const std::function<void(Phone&)>& change) {
    change(phone);
    return phone;
}
} // namespace

class SelectionTest : public ModelFixture {};

// The fixture has built the model before the body runs, so one start is already counted. A single
// advertised phone is then selected without a call to select.
TEST_F(SelectionTest, StartsDiscoveryAndFollowsItsCallbacks) {
    EXPECT_EQ(backend->starts, 1);
    EXPECT_FALSE(model->selected());
    EXPECT_TRUE(model->phones().isEmpty());

    advertise(kitchen);
    ASSERT_EQ(model->phones().size(), 1);
    EXPECT_EQ(model->selected(), kitchen);
    EXPECT_EQ(model->selectedValue().value<Phone>(), kitchen);

    // Created after the phone was advertised, so the one change counted below comes from the
    // failed search. That failure sets a message and leaves the phone list alone.
    QSignalSpy message(model.get(), &BrowserModel::messageChanged);
    discovery->searchNotStarted();
    EXPECT_EQ(model->message(),
              "Local discovery failed. Check that the Avahi service is running and that mDNS "
              "(UDP port 5353) is allowed through the firewall.");
    EXPECT_EQ(model->phones().size(), 1);
    EXPECT_EQ(message.count(), 1);
}

// One row of the table: an optional choice, the one list published after it, and the state the
// model must then show.
struct ListCase {
    const char* name;
    // A phone the user chose before the list arrives; none: nothing selected yet.
    std::optional<Phone> chosen;
    QList<Phone> list;
    // None means that nothing may be selected afterwards.
    std::optional<Phone> selectedAfter;
    QString messageAfter;
    bool startedOver; // a new selection (unpaired, lists emptied)
};

// Each row publishes one list. With nothing chosen, a list of exactly one phone selects it. With a
// phone chosen, the first entry with its id decides: identical keeps the selection, different
// restarts it, and no such entry leaves it selected but unavailable.
TEST_F(SelectionTest, PhoneListRules) {
    // Each variant changes a single field of kitchen, for example port 8443 to 8444. A failing row
    // therefore names the field that no longer counts as a change.
    const Phone movedPort = with(kitchen, [](Phone& p) { p.port = 8444; });
    const Phone newFingerprint = with(kitchen, [](Phone& p) { p.fingerprint = QString(64, u'b'); });
    const Phone renamed = with(kitchen, [](Phone& p) { p.name = QStringLiteral("Kitchen 2"); });
    const Phone withModel = with(kitchen, [](Phone& p) { p.model = QStringLiteral("Model 8"); });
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
        // A new model for each row, so that the selection and message of one row cannot decide the
        // next.
        makeModel();
        if (c.chosen) {
            model->select(*c.chosen);
            // Gives the drag hint some text, so that finding it empty later shows that select ran
            // again. It must follow select, which would empty it.
            model->setDragStatus(BrowserModel::DragStatus::ready);
        }
        // Created after the choice above, so that only a change caused by the published list is
        // counted.
        QSignalSpy selected(model.get(), &BrowserModel::selectedChanged);
        publish(c.list);
        EXPECT_EQ(model->phones(), c.list);
        EXPECT_EQ(model->selected(), c.selectedAfter);
        EXPECT_EQ(model->message(), c.messageAfter);
        // Moving from port 8443 to 8444 changes the selected value and expects one signal. An
        // empty list keeps kitchen selected and expects none.
        EXPECT_EQ(selected.count(), c.startedOver && c.selectedAfter != c.chosen ? 1 : 0);
        // select empties the drag hint; nothing else does here.
        if (c.chosen) {
            EXPECT_EQ(model->dragMessage().isEmpty(), c.startedOver);
        }
    }
}

// The first list selects kitchen because it is alone in it. When the same record comes back there
// is no difference to restart on, so neither the selection nor the text is touched.
TEST_F(SelectionTest, UnavailableTextStaysWhenThePhoneReturnsUnchanged) {
    publish({kitchen});
    publish({});
    EXPECT_EQ(model->message(), unavailable);
    QSignalSpy selected(model.get(), &BrowserModel::selectedChanged);
    publish({kitchen});
    EXPECT_EQ(model->message(), unavailable);
    EXPECT_EQ(selected.count(), 0);
}

// Losing the advertisement says nothing about the connection, so the pairing and all that was
// loaded must outlive it. One original is fetched first, so that the cache has something to lose.
TEST_F(SelectionTest, VanishedPhoneKeepsSelectionPairingAndMedia) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2)};
    advertise(phone.phone());
    model->pair(phone.code);
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    ASSERT_TRUE(model->paired());
    ASSERT_NE(await(model->localFile(phone.media[0])), QUrl());

    withdraw(QStringLiteral("p1"));
    EXPECT_TRUE(model->phones().isEmpty());
    EXPECT_EQ(model->message(), unavailable);
    EXPECT_EQ(model->selected(), phone.phone());
    EXPECT_TRUE(model->paired());
    EXPECT_EQ(model->items().size(), 2);
    EXPECT_TRUE(model->isCached(1));
}

// Fills each kind of state first, so that an empty value after select means it was cleared and not
// that it was never set.
TEST_F(SelectionTest, SelectStartsOverEvenForTheSamePhone) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2)};
    phone.sms = {FakePhone::message(1)};
    phone.clipboard = QStringLiteral("from phone");
    phone.mode = ServingMode::light;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_NE(await(model->localFile(phone.media[0])), QUrl());
    model->refreshSms();
    ASSERT_TRUE(waitUntil([&] { return !model->messages().isEmpty(); }));
    model->transferClipboard(BrowserModel::ClipboardAction::receive);
    ASSERT_TRUE(waitUntil([&] { return !model->clipboardBusy(); }));
    model->setDragStatus(BrowserModel::DragStatus::preparing);
    ASSERT_FALSE(model->clipboardStatus().isEmpty());

    // The spies start after the set-up. Each then counts what select alone emits: one signal for
    // items, pairing and cache, however much was dropped.
    QSignalSpy items(model.get(), &BrowserModel::itemsChanged);
    QSignalSpy paired(model.get(), &BrowserModel::pairedChanged);
    QSignalSpy cached(model.get(), &BrowserModel::cachedChanged);
    QSignalSpy mode(model.get(), &BrowserModel::modeChanged);
    // Choosing a phone must not contact it. The count is compared again right after select.
    const int requestsBefore = phone.server().requestCount();
    model->select(phone.phone());

    EXPECT_EQ(model->selected(), phone.phone());
    EXPECT_FALSE(model->paired());
    EXPECT_TRUE(model->items().isEmpty());
    EXPECT_TRUE(model->cached().isEmpty());
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_TRUE(model->clipboardStatus().isEmpty());
    EXPECT_TRUE(model->dragMessage().isEmpty());
    EXPECT_FALSE(model->more());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(paired.count(), 1);
    EXPECT_EQ(cached.count(), 1);
    // The mode of the last page stays until the next page.
    EXPECT_EQ(model->modeText(), "light");
    EXPECT_EQ(mode.count(), 0);
    EXPECT_EQ(phone.server().requestCount(), requestsBefore);

    // The new client holds no token: refreshing needs a new pairing first.
    model->refresh();
    // Checked without waiting: an unpaired refresh must return before it turns busy.
    EXPECT_FALSE(model->busy());
    ASSERT_TRUE(pairWith(phone));
    // The header on the last request shows that the new client sends the token once pairing has
    // given it one.
    EXPECT_EQ(phone.requests().last().headers.value("authorization"), "Bearer token-1");
}

// Three failures on one pairing, in this order because the last ends it. The first two must leave
// the pairing intact, or the third would prove nothing.
TEST_F(SelectionTest, ReportShowsFailuresAndUnpairsOn401) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2)};
    phone.sms = {FakePhone::message(1)};
    ASSERT_TRUE(pairWith(phone));
    model->refreshSms();
    ASSERT_TRUE(waitUntil([&] { return !model->messages().isEmpty(); }));

    // Another status: only the message.
    phone.replyWith(QStringLiteral("/v1/media"),
                    FakePhone::error(404, QStringLiteral("Nothing here.")));
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->message(), "Nothing here.");
    EXPECT_TRUE(model->paired());
    EXPECT_EQ(model->items().size(), 2);
    EXPECT_EQ(model->messages().size(), 1);

    // A reply that is not HTTP at all: the transport's own text.
    phone.clearOverrides();
    TestResponse cut{200, QByteArray(10, 'x'), {}};
    // Five of the ten promised bytes are held back, so the request fails in the transport although
    // its status is 200.
    cut.truncateBy = 5;
    phone.replyWith(QStringLiteral("/v1/media"), cut);
    model->refresh();
    // A new refresh clears the old text at once, so what appears after the wait belongs to this
    // failure.
    EXPECT_TRUE(model->message().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_FALSE(model->message().isEmpty());
    EXPECT_NE(model->message(), "Nothing here.");
    EXPECT_TRUE(model->paired());

    // 401: unpaired, media and SMS emptied, the phone's text shown.
    phone.token = QStringLiteral("token-2");
    // The override has to go, so that the phone itself checks the token. The model still sends the
    // old one, which no longer matches.
    phone.clearOverrides();
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_FALSE(model->paired());
    EXPECT_TRUE(model->items().isEmpty());
    EXPECT_TRUE(model->messages().isEmpty());
    EXPECT_EQ(model->message(), "Pairing expired. Pair again.");
}

// Stops the model with a page load and a download under way. Both must end, but neither may change
// what the user sees.
TEST_F(SelectionTest, ShutdownCancelsSilentlyAndStopsDiscovery) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2), FakePhone::item(3), FakePhone::item(4)};
    ASSERT_TRUE(pairWith(phone));
    // Puts a known text in place. Had the message been empty, a cancellation that cleared it would
    // go unnoticed.
    discovery->searchNotStarted();
    const QString shown = model->message();
    ASSERT_FALSE(shown.isEmpty());

    // The question mark limits this hold to requests with a query, here the next page. Three of
    // the four items are already listed, and that page would bring the fourth.
    phone.hold(QStringLiteral("/v1/media?"));
    phone.hold(QStringLiteral("/v1/media/4/original"));
    model->loadPage();
    auto download = model->localFile(phone.media[3]);
    // Both requests must have reached the phone before shutdown, or it would be tested on work not
    // yet begun.
    ASSERT_TRUE(phone.waitForHeld(2));
    ASSERT_TRUE(model->busy());

    model->shutdown();
    EXPECT_EQ(backend->stops, 1);
    // The waiting caller gets an exception, not a future that stays open.
    EXPECT_THROW(await(std::move(download)), std::exception);
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    phone.release();
    // The replies are let go after the cancellation, and this pause gives a late one time to do
    // harm before the checks.
    QTest::qWait(50);
    EXPECT_EQ(model->message(), shown);
    EXPECT_EQ(model->items().size(), 3);
    EXPECT_TRUE(model->paired());
    EXPECT_EQ(model->selected(), phone.phone());
    EXPECT_FALSE(model->isCached(4));
}

TEST_F(SelectionTest, ShutdownWithNothingSelectedOnlyStopsDiscovery) {
    QSignalSpy message(model.get(), &BrowserModel::messageChanged);
    model->shutdown();
    EXPECT_EQ(backend->stops, 1);
    EXPECT_EQ(message.count(), 0);
    EXPECT_FALSE(model->selected());
}

// Callers may still hold futures when the model goes. Both must finish without it: the thumbnail
// with no value, the original with an exception.
TEST_F(SelectionTest, ModelDestroyedWhileTasksWait) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2), FakePhone::item(3), FakePhone::item(4)};
    phone.sms = {FakePhone::message(1)};
    ASSERT_TRUE(pairWith(phone));
    phone.hold(QStringLiteral("/v1/"));
    // The client has at most 4 requests on the wire; the clipboard waits in its queue.
    auto original = model->localFile(phone.media[1]);
    auto thumbnail = model->thumbnail(phone.media[0]);
    model->loadPage();
    model->refreshSms();
    // Original, thumbnail, page and SMS fill the four places, so the clipboard request that
    // follows has to queue. Started earlier, it could take one of them.
    ASSERT_TRUE(phone.waitForHeld(4));
    model->transferClipboard(BrowserModel::ClipboardAction::receive);

    model.reset();
    phone.release();
    EXPECT_FALSE(await(std::move(thumbnail)));
    EXPECT_THROW(await(std::move(original)), std::exception);
    // Objects given to deleteLater go when an event loop handles them. They are flushed here so
    // that their clean-up is done before the folder is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(folderEntries().isEmpty());
}
