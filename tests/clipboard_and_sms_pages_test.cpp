// Clipboard transfer in both directions, and SMS loading.
#include "support/ModelFixture.h"

#include <QGuiApplication>
#include <QWindow>

#include <QAbstractItemModelTester>

namespace {
// Also the answer to an empty clipboard, not just to text over the limit.
const QString tooLong = QStringLiteral("Copy text up to 64 KiB first.");
const QString expired = QStringLiteral("Pairing expired. Pair again.");

// Keeps the order of the list, so comparing the ids checks order and duplicates as well as
// content.
QList<qint64> ids(const QList<SmsMessage>& messages) {
    QList<qint64> result;
    for (const SmsMessage& message : messages)
        result.append(message.id);
    return result;
}

// Both ends are included: 3 to 7 gives five messages. A start above the end gives an empty list.
QList<SmsMessage> numbered(qint64 from, qint64 to) {
    QList<SmsMessage> messages;
    for (qint64 id = from; id <= to; ++id)
        messages.append(FakePhone::message(id));
    return messages;
}

// Builds the reply as text, so a test can choose page and flag freely. No messages and false give
// {"items":[],"more":false}. Sender and body are not escaped, so they must hold no quotes or
// backslashes.
TestResponse smsReply(const QList<SmsMessage>& messages, bool more) {
    QByteArray items;
    for (const SmsMessage& m : messages) {
        if (!items.isEmpty())
            items += ',';
        // Each arg call fills the lowest markers left, so the calls must keep the order of id,
        // texts and date. Sender and body go in together, so that a marker inside the sender is
        // not filled with the body.
        items += QStringLiteral(R"({"id":%1,"sender":"%2","body":"%3","date":%4})")
                     .arg(m.id)
                     .arg(m.sender, m.body)
                     .arg(m.date)
                     .toUtf8();
    }
    return TestResponse{
        200, "{\"items\":[" + items + "],\"more\":" + (more ? "true" : "false") + "}", {}};
}
// The phone went while it answered: the reply stops short.
TestResponse cutShort(QByteArray body) {
    TestResponse cut{200, std::move(body), {}};
    // The reply ends four bytes early. For {"text":"hi"}, which is 13 bytes long, nine arrive. The
    // same four appears in the transport text the tests expect.
    cut.truncateBy = 4;
    return cut;
}
// Shared by the clipboard and SMS tests, because both features must put a lost connection in the
// same words.
const QString lost = QStringLiteral("The connection to your phone was lost. Keep Orrila open on "
                                    "your phone and on the same Wi-Fi, then try again.");
} // namespace

// Starts each test paired, so a test that needs the unpaired state has to select the phone again.
class ClipboardTest : public ModelFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because pairing needs the model it makes. If pairing fails
        // here, the test body does not run.
        ModelFixture::SetUp();
        ASSERT_TRUE(pairWith(phone));
    }
    // Returns when the transfer is over, so status and clipboard can be checked right after it. A
    // failed wait leaves this helper but not the test that called it.
    void transfer(ClipboardTransfer::ClipboardAction action) {
        model->clipboard()->transferClipboard(action);
        ASSERT_TRUE(waitUntil([&] { return !model->clipboard()->clipboardBusy(); }));
    }
    // Counts from the start of the test. A test with several transfers has to compare the count
    // before and after.
    [[nodiscard]] int clipboardRequests() const {
        return phone.count(QStringLiteral("/v1/clipboard"));
    }
    // A member of the fixture, so each test gets its own phone with its own request counts.
    FakePhone phone;
};

TEST_F(ClipboardTest, IgnoredWhileNotPairedOrBusy) {
    clipboard->text = QStringLiteral("hello");
    // Selecting drops the pairing made in SetUp.
    model->select(phone.phone());
    // No busy signal at all means that neither call began, which a look at the busy flag
    // afterwards could not tell.
    QSignalSpy busy(model->clipboard(), &ClipboardTransfer::clipboardBusyChanged);
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::send);
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::receive);
    EXPECT_EQ(busy.count(), 0);

    ASSERT_TRUE(pairWith(phone));
    phone.hold(QStringLiteral("/v1/clipboard"));
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::send);
    // The first transfer must be waiting at the phone before the next two calls, so that they
    // surely meet a busy model.
    ASSERT_TRUE(phone.waitForHeld());
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::send);
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::receive);
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !model->clipboard()->clipboardBusy(); }));
    // Covers the whole test: the two unpaired calls and the two made while busy sent nothing.
    EXPECT_EQ(clipboardRequests(), 1);
    EXPECT_EQ(phone.clipboardReceived, QStringList{QStringLiteral("hello")});
    EXPECT_EQ(model->clipboard()->clipboardStatus(), "Copied on phone.");
}

// The limit is on UTF-8 bytes, not characters, and includes 65536 itself. Text outside it is
// refused before any request is made.
TEST_F(ClipboardTest, SendsUpTo64KiBOfUtf8) {
    struct Case {
        QString text;
        QString status;
        bool sent;
    };
    // The euro sign takes three bytes: 21845 of them make 65535, and the letter a fills the last
    // one. 30000 of them are far fewer than 65536 characters, but at 90000 bytes they are refused.
    const QList<Case> cases = {
        {QString(), tooLong, false},
        {QString(65536, u'a'), QStringLiteral("Copied on phone."), true},
        {QString(65537, u'a'), tooLong, false},
        {QString(21845, u'\u20ac') + QStringLiteral("a"), QStringLiteral("Copied on phone."),
         true}, // 65536 bytes
        {QString(30000, u'\u20ac'), tooLong, false},
    };
    for (const Case& c : cases) {
        // Names the case by its size in bytes. Two cases share 65536, the plain letters and the
        // euro signs.
        SCOPED_TRACE(c.text.toUtf8().size());
        clipboard->text = c.text;
        const int before = clipboardRequests();
        transfer(ClipboardTransfer::ClipboardAction::send);
        EXPECT_EQ(model->clipboard()->clipboardStatus(), c.status);
        EXPECT_EQ(clipboardRequests() - before, c.sent ? 1 : 0);
        if (c.sent) {
            EXPECT_EQ(phone.clipboardReceived.last(), c.text);
        }
    }
}

TEST_F(ClipboardTest, ReceivesTextIncludingEmptyText) {
    clipboard->text = QStringLiteral("before");
    // An empty string is still text, unlike the reset value used in PhoneWithoutTextGivesTheHint.
    // It must replace what the computer holds.
    phone.clipboard = QString();
    transfer(ClipboardTransfer::ClipboardAction::receive);
    EXPECT_EQ(model->clipboard()->clipboardStatus(), "Copied on this computer.");
    // One write shows that the empty text was really put there.
    EXPECT_EQ(clipboard->writes, 1);
    EXPECT_TRUE(clipboard->text.isEmpty());

    phone.clipboard = QStringLiteral("from phone \u2713");
    transfer(ClipboardTransfer::ClipboardAction::receive);
    EXPECT_EQ(clipboard->text, "from phone \u2713");
}

// The phone's answer is fine in both rounds. Only the computer's clipboard differs, so the status
// has to follow the result of the write and not that of the request.
TEST_F(ClipboardTest, ARefusedWriteIsNeverShownAsCopied) {
    clipboard->text = QStringLiteral("before");
    clipboard->refuses = true;
    phone.clipboard = QStringLiteral("from phone");
    transfer(ClipboardTransfer::ClipboardAction::receive);
    EXPECT_EQ(model->clipboard()->clipboardStatus(),
              "Not copied: this computer’s clipboard did not take the text.");
    EXPECT_EQ(clipboard->text, "before");

    // The next write that takes says so again.
    clipboard->refuses = false;
    transfer(ClipboardTransfer::ClipboardAction::receive);
    EXPECT_EQ(model->clipboard()->clipboardStatus(), "Copied on this computer.");
    EXPECT_EQ(clipboard->text, "from phone");
}

TEST_F(ClipboardTest, PhoneWithoutTextGivesTheHint) {
    clipboard->text = QStringLiteral("keep");
    // Leaves the phone with no text to give, which is not the same as empty text. The user gets a
    // hint and the computer's clipboard is not written.
    phone.clipboard.reset();
    transfer(ClipboardTransfer::ClipboardAction::receive);
    EXPECT_EQ(model->clipboard()->clipboardStatus(),
              "On your phone, share text to Orrila or tap Send clipboard to Mac.");
    EXPECT_EQ(clipboard->writes, 0);
    EXPECT_EQ(clipboard->text, "keep");
}

TEST_F(ClipboardTest, FailuresShowInTheStatusAnd401Unpairs) {
    // One byte over the limit, which holds for received text too. The oversized answer must not
    // reach the clipboard.
    phone.clipboard = QString(65537, u'a');
    transfer(ClipboardTransfer::ClipboardAction::receive);
    EXPECT_EQ(model->clipboard()->clipboardStatus(), "The phone sent an invalid response.");
    EXPECT_EQ(clipboard->writes, 0);
    // An ordinary failure belongs to the clipboard status, so the session's message stays empty.
    // Only the 401 at the end of this test appears in both.
    EXPECT_TRUE(model->session()->message().isEmpty());

    phone.replyWith(QStringLiteral("/v1/clipboard"),
                    FakePhone::error(500, QStringLiteral("Clipboard unavailable.")));
    // Sending needs some text, as an empty clipboard would be refused before the phone could
    // answer with its error.
    clipboard->text = QStringLiteral("x");
    transfer(ClipboardTransfer::ClipboardAction::send);
    EXPECT_EQ(model->clipboard()->clipboardStatus(), "Clipboard unavailable.");
    EXPECT_TRUE(model->session()->paired());

    phone.clearOverrides();
    // The phone now expects a token the model does not have, so the next request gets a 401.
    phone.token = QStringLiteral("another");
    transfer(ClipboardTransfer::ClipboardAction::send);
    EXPECT_EQ(model->clipboard()->clipboardStatus(), expired);
    EXPECT_EQ(model->session()->message(), expired);
    EXPECT_FALSE(model->session()->paired());
}

TEST_F(ClipboardTest, ALostConnectionIsSaidInWordsWithItsDetails) {
    phone.replyWith(QStringLiteral("/v1/clipboard"),
                    cutShort(QByteArrayLiteral("{\"text\":\"hi\"}")));
    transfer(ClipboardTransfer::ClipboardAction::receive);
    EXPECT_EQ(model->clipboard()->clipboardStatus(), lost);
    // Compares the beginning only, since the rest of the sentence is the transport's. The four
    // bytes are those held back by cutShort.
    EXPECT_TRUE(model->clipboard()
                    ->property("clipboardStatusDetails")
                    .toString()
                    .startsWith(u"transfer closed with 4 bytes"));
    EXPECT_EQ(clipboard->writes, 0);
}

// Selecting must cut the running transfer loose, even though the same phone is chosen and its
// reply still comes.
TEST_F(ClipboardTest, SelectingDuringATransferDropsItsOutcome) {
    clipboard->text = QStringLiteral("mine");
    phone.clipboard = QStringLiteral("theirs");
    phone.hold(QStringLiteral("/v1/clipboard"));
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::receive);
    ASSERT_TRUE(phone.waitForHeld());
    model->select(phone.phone());
    EXPECT_FALSE(model->clipboard()->clipboardBusy());
    // The spies are made after select, whose own clearing would otherwise be counted.
    QSignalSpy status(model->clipboard(), &ClipboardTransfer::clipboardStatusChanged);
    QSignalSpy busy(model->clipboard(), &ClipboardTransfer::clipboardBusyChanged);
    phone.release();
    // Gives the released reply time to arrive. Without the pause the checks would pass before it
    // could do anything.
    QTest::qWait(100);
    // Neither count can be negative, so a sum of zero means both are zero.
    EXPECT_EQ(status.count() + busy.count(), 0);
    EXPECT_TRUE(model->clipboard()->clipboardStatus().isEmpty());
    EXPECT_EQ(clipboard->writes, 0);
    EXPECT_EQ(clipboard->text, "mine");
}

// The reply stays held until the transfer has ended, so it is shutdown that ends it. Being stopped
// is not a failure to report, and the status stays empty.
TEST_F(ClipboardTest, ShutdownEndsATransferWithoutText) {
    phone.hold(QStringLiteral("/v1/clipboard"));
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::receive);
    ASSERT_TRUE(phone.waitForHeld());
    model->shutdown();
    ASSERT_TRUE(waitUntil([&] { return !model->clipboard()->clipboardBusy(); }));
    EXPECT_TRUE(model->clipboard()->clipboardStatus().isEmpty());
    phone.release();
}

TEST_F(ClipboardTest, ACodeIsCopiedAsASecretAndTakenOffAfterItsLifetime) {
    // Short enough to wait for. It has to be set before copyCode for this copy to expire in time.
    model->clipboard()->setCodeLifetime(std::chrono::milliseconds(30));
    ASSERT_TRUE(model->clipboard()->copyCode(QStringLiteral("482913")));
    EXPECT_EQ(clipboard->text, "482913");
    EXPECT_TRUE(clipboard->secret);
    ASSERT_TRUE(waitUntil([&] { return clipboard->clears == 1; }));
    EXPECT_TRUE(clipboard->text.isEmpty());

    // Whatever was copied since stays.
    ASSERT_TRUE(model->clipboard()->copyCode(QStringLiteral("5521")));
    // Written before the 30 ms are over, so the expiry finds text that is not the code. A plain
    // write also drops the secret mark.
    ASSERT_TRUE(clipboard->writeText(QStringLiteral("from elsewhere")));
    EXPECT_FALSE(clipboard->secret);
    // Well past the lifetime of 30 ms, so an expiry that cleared regardless would have done so by
    // now. The count of clears stays at the one from the first code.
    QTest::qWait(100);
    EXPECT_EQ(clipboard->text, "from elsewhere");
    EXPECT_EQ(clipboard->clears, 1);

    // A code the clipboard refused is not marked as copied and leaves nothing to clear.
    clipboard->refuses = true;
    EXPECT_FALSE(model->clipboard()->copyCode(QStringLiteral("777777")));
    EXPECT_EQ(clipboard->text, "from elsewhere");
}

// Walks through four outcomes on one object: taken at once, refused without a token, refused while
// the window stays away, and taken when the window comes. The signal counts add up across them, so
// the order matters.
TEST_F(ClipboardTest, ACodeFromANoteWaitsForTheWindowOnlyWithAToken) {
    ClipboardTransfer* transfer = model->clipboard();
    EXPECT_EQ(transfer->clipboardStatus(), QString());
    QSignalSpy activations(transfer, &ClipboardTransfer::activationRequested);
    QSignalSpy notCopied(transfer, &ClipboardTransfer::codeNotCopied);
    // A precondition. With the application already active, there would be no coming forward to
    // wait for.
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);

    // Taken at once: nothing else happens.
    transfer->copyCodeFromNote(QStringLiteral("482913"), QStringLiteral("token-1"));
    EXPECT_EQ(clipboard->text, "482913");
    // A code from a note gets the default lifetime, as this test sets no other.
    EXPECT_EQ(clipboard->secretLifetime, ClipboardTransfer::defaultCodeLifetime);
    EXPECT_TRUE(activations.isEmpty());

    // Refused, without a token: said at once.
    clipboard->refuses = true;
    // Without a token there is no way to ask for the window, so waiting would be pointless and the
    // refusal is reported straight away.
    transfer->copyCodeFromNote(QStringLiteral("5521"), QString());
    ASSERT_EQ(notCopied.size(), 1);
    EXPECT_EQ(notCopied.first().first().toString(), "5521");
    EXPECT_TRUE(activations.isEmpty());

    // Refused, with a token: the window is asked to come forward. When it does not, that is said
    // once the patience ends.
    transfer->setActivationPatience(std::chrono::milliseconds(50));
    transfer->copyCodeFromNote(QStringLiteral("918273"), QStringLiteral("token-2"));
    ASSERT_EQ(activations.size(), 1);
    EXPECT_EQ(activations.first().first().toString(), "token-2");
    // The code is held for 50 ms and then reported as not copied, because no window has come
    // forward.
    ASSERT_TRUE(waitUntil([&] { return notCopied.size() == 2; }));
    EXPECT_EQ(notCopied.last().first().toString(), "918273");

    // When it does, the code is copied then.
    transfer->setActivationPatience(std::chrono::minutes(1));
    // Long enough that the patience cannot end first, so the code can only be copied through the
    // activation.
    transfer->copyCodeFromNote(QStringLiteral("735104"), QStringLiteral("token-3"));
    ASSERT_EQ(activations.size(), 2);
    // Lifted before the window is shown, since the activation is what triggers the second attempt.
    clipboard->refuses = false;
    QWindow window;
    window.show();
    window.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return clipboard->text == "735104"; }));
    // Still the two earlier reports: a late copy that works must not be announced as failed.
    EXPECT_EQ(notCopied.size(), 2);
}

// The phone has seven messages and gives them out two to a page, so refresh lists 1 and 2, and
// each older page continues from there.
class SmsTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        phone.sms = numbered(1, 7);
        ASSERT_TRUE(pairWith(phone));
    }
    // Takes the operation as a member pointer, so refreshing and paging share one wait. An ignored
    // call leaves the feed idle, and the wait then ends at once.
    void load(void (SmsFeed::*operation)()) {
        (model->sms()->*operation)();
        ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsBusy(); }));
    }
    FakePhone phone;
};

TEST_F(SmsTest, NothingWithoutPairing) {
    model->select(phone.phone());
    QSignalSpy busy(model->sms(), &SmsFeed::smsBusyChanged);
    model->sms()->refreshSms();
    model->sms()->loadOlderSms();
    EXPECT_EQ(busy.count(), 0);
    // Time for a stray request to reach the phone before they are counted.
    QTest::qWait(50);
    EXPECT_EQ(phone.count(QStringLiteral("/v1/sms")), 0);
}

TEST_F(SmsTest, OlderPagesAreInsertedRowsAndCardsKeepTheirCopies) {
    SmsFeed& feed = *model->sms();
    // Checks the model's rows and signals at each change from here on, and ends the program at the
    // first broken rule.
    QAbstractItemModelTester tester(&feed, QAbstractItemModelTester::FailureReportingMode::Fatal);
    load(&SmsFeed::refreshSms); // 1, 2
    // The arguments are row, text and whether the copy worked. Row 1 is message 2, row 0 is
    // message 1, and row 5 does not exist and must be ignored.
    feed.noteCopy(1, QStringLiteral("482913"), true);
    feed.noteCopy(0, QStringLiteral("body"), false);
    feed.noteCopy(5, QStringLiteral("no such row"), true);

    QSignalSpy inserted(&feed, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&feed, &QAbstractItemModel::modelReset);
    load(&SmsFeed::loadOlderSms); // 3, 4
    ASSERT_EQ(inserted.size(), 1);
    // Arguments 1 and 2 of the signal are the first and last new row. Two rows were listed, so the
    // new ones are 2 and 3.
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 3);
    // A reset would make a view rebuild its cards, so paging has to insert rows instead.
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(feed.data(feed.index(1), SmsFeed::CopiedRole).toString(), "482913");
    EXPECT_FALSE(feed.data(feed.index(1), SmsFeed::RefusedRole).toBool());
    // A refused copy leaves the copied text empty and sets only the refused mark.
    EXPECT_EQ(feed.data(feed.index(0), SmsFeed::CopiedRole).toString(), "");
    EXPECT_TRUE(feed.data(feed.index(0), SmsFeed::RefusedRole).toBool());
    EXPECT_EQ(feed.data(feed.index(2), SmsFeed::MessageRole).value<SmsMessage>().id, 3);

    // A refresh whose page no longer holds message 2 forgets its copy; message 1 keeps its own.
    phone.replyWith(QStringLiteral("/v1/sms"), smsReply(numbered(1, 1), false));
    load(&SmsFeed::refreshSms);
    EXPECT_EQ(reset.size(), 1);
    ASSERT_EQ(feed.rowCount(), 1);
    EXPECT_TRUE(feed.data(feed.index(0), SmsFeed::RefusedRole).toBool());
    phone.replyWith(QStringLiteral("/v1/sms"), smsReply(numbered(1, 2), false));
    load(&SmsFeed::refreshSms);
    // Message 2 is back in the list but without its mark, so the mark was dropped with the message
    // and not merely hidden.
    EXPECT_EQ(feed.data(feed.index(1), SmsFeed::CopiedRole).toString(), "");
}

// An older page is added to the end without repeating messages, while a refresh starts the list
// anew.
TEST_F(SmsTest, RefreshThenOlderPages) {
    load(&SmsFeed::refreshSms);
    EXPECT_EQ(ids(model->sms()->messages()), (QList<qint64>{1, 2}));
    EXPECT_EQ(model->sms()->rowCount(), 2);
    EXPECT_TRUE(model->sms()->smsMore());
    EXPECT_TRUE(model->sms()->smsError().isEmpty());

    load(&SmsFeed::loadOlderSms);
    // The cursor comes from the end of the list, here message 2. A wrong one would fetch the same
    // page again or skip messages.
    EXPECT_EQ(phone.requests().last().path, "/v1/sms?before=1699999998000&id=2");
    EXPECT_EQ(ids(model->sms()->messages()), (QList<qint64>{1, 2, 3, 4}));

    // An older page repeating the last two listed and bringing three new ones.
    phone.replyWith(QStringLiteral("/v1/sms?"), smsReply(numbered(3, 7), false));
    load(&SmsFeed::loadOlderSms);
    // Messages 3 and 4 came twice and are listed once. Only 5, 6 and 7 are added.
    EXPECT_EQ(ids(model->sms()->messages()), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(model->sms()->smsMore());

    // No more: older is ignored.
    const int before = phone.count(QStringLiteral("/v1/sms"));
    // Called directly so that the busy flag can be checked at once: the call must not even begin.
    model->sms()->loadOlderSms();
    EXPECT_FALSE(model->sms()->smsBusy());
    EXPECT_EQ(phone.count(QStringLiteral("/v1/sms")), before);

    // Refresh replaces the list.
    phone.clearOverrides();
    load(&SmsFeed::refreshSms);
    EXPECT_EQ(ids(model->sms()->messages()), (QList<qint64>{1, 2}));
}

// A page that adds nothing is a normal end, not an error. The list stays and the phone's flag ends
// the paging.
TEST_F(SmsTest, EmptyOlderPageEndsPaging) {
    load(&SmsFeed::refreshSms);
    phone.replyWith(QStringLiteral("/v1/sms?"), smsReply({}, false));
    load(&SmsFeed::loadOlderSms);
    EXPECT_EQ(ids(model->sms()->messages()), (QList<qint64>{1, 2}));
    EXPECT_FALSE(model->sms()->smsMore());
}

// The phone says there is more but has listed nothing, so there is no last message to build a
// cursor from. The request then has the same path as a refresh.
TEST_F(SmsTest, OlderWithAnEmptyListAsksWithoutCursor) {
    phone.replyWith(QStringLiteral("/v1/sms"), smsReply({}, true));
    load(&SmsFeed::refreshSms);
    ASSERT_TRUE(model->sms()->messages().isEmpty());
    ASSERT_TRUE(model->sms()->smsMore());
    phone.clearOverrides();
    load(&SmsFeed::loadOlderSms);
    EXPECT_EQ(phone.requests().last().path, "/v1/sms");
    EXPECT_EQ(ids(model->sms()->messages()), (QList<qint64>{1, 2}));
}

TEST_F(SmsTest, OneLoadAtATime) {
    load(&SmsFeed::refreshSms);
    phone.hold(QStringLiteral("/v1/sms"));
    model->sms()->refreshSms();
    ASSERT_TRUE(phone.waitForHeld());
    // Both calls come while the first reply is held and are dropped.
    model->sms()->loadOlderSms();
    model->sms()->refreshSms();
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsBusy(); }));
    // One request from the opening load and one from the held refresh.
    EXPECT_EQ(phone.count(QStringLiteral("/v1/sms")), 2);
}

TEST_F(SmsTest, ClearingDuringALoadDropsIt) {
    load(&SmsFeed::refreshSms);
    phone.hold(QStringLiteral("/v1/sms"));
    model->sms()->loadOlderSms();
    ASSERT_TRUE(phone.waitForHeld());
    // Ends the load at once from the feed's side, though the phone has not answered yet.
    model->sms()->clearSms();
    EXPECT_TRUE(model->sms()->messages().isEmpty());
    EXPECT_FALSE(model->sms()->smsBusy());
    EXPECT_FALSE(model->sms()->smsMore());
    // Created after clearSms, whose own reset would otherwise be counted. The late reply must then
    // neither add rows nor report an error.
    QSignalSpy reset(model->sms(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model->sms(), &QAbstractItemModel::rowsInserted);
    QSignalSpy error(model->sms(), &SmsFeed::smsErrorChanged);
    phone.release();
    QTest::qWait(100);
    EXPECT_EQ(reset.count() + inserted.count() + error.count(), 0);
    EXPECT_TRUE(model->sms()->smsError().isEmpty());
}

// A 403 withdraws access to messages, so those already shown must go too. It concerns SMS alone:
// the pairing holds and the session says nothing.
TEST_F(SmsTest, ForbiddenEmptiesTheList) {
    load(&SmsFeed::refreshSms);
    phone.replyWith(QStringLiteral("/v1/sms"),
                    FakePhone::error(403, QStringLiteral("Allow SMS access on your phone.")));
    load(&SmsFeed::loadOlderSms);
    EXPECT_TRUE(model->sms()->messages().isEmpty());
    EXPECT_FALSE(model->sms()->smsMore());
    EXPECT_EQ(model->sms()->smsError(), "Allow SMS access on your phone.");
    EXPECT_TRUE(model->session()->paired());
    EXPECT_TRUE(model->session()->message().isEmpty());

    // Other failures keep the list.
    phone.replyWith(QStringLiteral("/v1/sms"), smsReply(numbered(1, 2), true));
    // Fills the list again, so that the next failure has something to keep. A load that works also
    // clears the old error.
    load(&SmsFeed::refreshSms);
    EXPECT_TRUE(model->sms()->smsError().isEmpty());
    phone.replyWith(QStringLiteral("/v1/sms"), TestResponse{200, "[]", {}});
    // The reply is valid JSON but an array, not the object with items that the feed reads. It
    // counts as a failed load, and both messages stay.
    load(&SmsFeed::refreshSms);
    EXPECT_EQ(model->sms()->messages().size(), 2);
    EXPECT_FALSE(model->sms()->smsError().isEmpty());
}

TEST_F(SmsTest, ALostConnectionIsSaidInWordsWithItsDetails) {
    load(&SmsFeed::refreshSms);
    const qsizetype listed = model->sms()->messages().size();
    // With an empty list the last check would pass even if the failure had cleared it.
    ASSERT_GT(listed, 0);
    // Only the body of a correct reply is reused, so the missing four bytes are the only thing
    // wrong with it.
    phone.replyWith(QStringLiteral("/v1/sms"), cutShort(smsReply(numbered(1, 2), true).body));
    load(&SmsFeed::refreshSms);
    EXPECT_EQ(model->sms()->smsError(), lost);
    EXPECT_TRUE(model->sms()
                    ->property("smsErrorDetails")
                    .toString()
                    .startsWith(u"transfer closed with 4 bytes"));
    // The list stays as it was.
    EXPECT_EQ(model->sms()->messages().size(), listed);
}

// Unlike the 403, a 401 ends the pairing itself. The list is emptied, and the text appears both in
// the feed and in the session, so it is seen from either place.
TEST_F(SmsTest, UnauthorizedUnpairsAndShowsTheText) {
    load(&SmsFeed::refreshSms);
    phone.token = QStringLiteral("another");
    load(&SmsFeed::refreshSms);
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->sms()->messages().isEmpty());
    EXPECT_FALSE(model->sms()->smsBusy());
    EXPECT_EQ(model->sms()->smsError(), expired);
    EXPECT_EQ(model->session()->message(), expired);
}
