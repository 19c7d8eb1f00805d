// The SMS tab against a real model and a phone on loopback: its states, the cards, the copy
// buttons and their check marks, and loading on each visit.
#include "sms/OtpFinder.h"
#include "support/WindowFixture.h"

#include "support/SeamFakes.h"
#include "ui/ViewRules.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QSignalSpy>

namespace {

using BrowserTab = ViewRules::BrowserTab;

// Compared with the smsNote item's whole text, so a change of wording in the view has to be made
// here too.
const QString note = QStringLiteral(
    "Some app-bound OTPs may be delayed by Android. SMS only; RCS and chat apps are not included.");

} // namespace

// The tests find items by objectName: a card is "smsRow.<id>", a code button "code.<code>". Names
// such as "body" or "copyMessage" repeat in each card, so those are looked up through inCard().
class SmsViewTest : public WindowFixture {
protected:
    // Returns once the view is in place, not once its messages are, so a test waits for a row or a
    // request itself. A failed ASSERT leaves this helper only, not the test that called it.
    void openSmsTab(FakePhone& phone) {
        ASSERT_TRUE(pairWith(phone));
        showTab(int(BrowserTab::sms));
        ASSERT_EQ(contentName(), "smsView");
    }

    // "icon.source" is a grouped property, which QObject::property() does not resolve by its
    // dotted path; QQmlProperty does. Only the end of the URL is compared, so it does not matter
    // where the icons are kept.
    [[nodiscard]] bool marked(const QString& code) const {
        return QQmlProperty::read(find(QStringLiteral("code.") + code),
                                  QStringLiteral("icon.source"))
            .toUrl()
            .toString()
            .endsWith(QStringLiteral("/checkmark"));
    }
    // The card of a message, then an item inside it by objectName.
    [[nodiscard]] QQuickItem* inCard(qint64 id, const QString& name) const {
        QQuickItem* card = item(QStringLiteral("smsRow.%1").arg(id));
        if (!card)
            return nullptr;
        // The search goes through all levels below the card. A missing item gives null instead of
        // a failure, which lets a test check that a card does not have something.
        const QList<QQuickItem*> found = card->findChildren<QQuickItem*>(name);
        return found.isEmpty() ? nullptr : found.constFirst();
    }
};

TEST_F(SmsViewTest, NoMessagesShowsTheEmptyTextAndTheNote) {
    FakePhone phone;
    openSmsTab(phone);
    // The request is awaited first: "not busy" on its own could also describe a load that has not
    // begun, and the empty text would then be judged too early.
    ASSERT_TRUE(waitUntil([&] { return phone.count(QStringLiteral("/v1/sms")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsBusy(); }));
    settle();
    EXPECT_TRUE(isShown(QStringLiteral("smsEmpty")));
    EXPECT_EQ(find(QStringLiteral("smsEmpty"))->property("text"), "No received SMS messages.");
    EXPECT_FALSE(isShown(QStringLiteral("smsError")));
    EXPECT_FALSE(isShown(QStringLiteral("smsLoadOlder")));
    EXPECT_TRUE(isShown(QStringLiteral("smsNote")));
    EXPECT_EQ(find(QStringLiteral("smsNote"))->property("text"), note);
}

TEST_F(SmsViewTest, WhileTheFirstPageLoadsOnlyTheNoteShows) {
    FakePhone phone;
    phone.sms = {FakePhone::message(1, QStringLiteral("Hello"))};
    // Held before the tab opens, because opening it sends the request. The phone then keeps its
    // answer back until release(), and the loading state lasts as long as the checks need.
    phone.hold(QStringLiteral("/v1/sms"));
    openSmsTab(phone);
    ASSERT_TRUE(phone.waitForHeld());
    settle();
    EXPECT_FALSE(isShown(QStringLiteral("smsEmpty")));
    EXPECT_FALSE(isShown(QStringLiteral("smsError")));
    EXPECT_TRUE(isShown(QStringLiteral("smsNote")));
    EXPECT_TRUE(isShown(QStringLiteral("footerProgress")));
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("smsRow.1")); }));
    EXPECT_FALSE(isShown(QStringLiteral("smsEmpty")));
    EXPECT_EQ(inCard(1, QStringLiteral("body"))->property("text"), "Hello");
    EXPECT_EQ(inCard(1, QStringLiteral("sender"))->property("text"), phone.sms[0].sender);
    // The expected text is built with the same rule, locale and time zone as this computer uses,
    // so the test does not depend on where it runs.
    EXPECT_EQ(inCard(1, QStringLiteral("time"))->property("text"),
              ViewRules::smsTimeText(phone.sms[0].date, QLocale(), QTimeZone::systemTimeZone()));
}

TEST_F(SmsViewTest, AFailedLoadShowsItsErrorAboveTheList) {
    FakePhone phone;
    // A page brings two messages here, so a third one is what makes "Load older" appear.
    phone.sms = {FakePhone::message(1), FakePhone::message(2), FakePhone::message(3)};
    openSmsTab(phone);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("smsLoadOlder")); }));
    // Set only after the first page has arrived: that load succeeds and the one for older messages
    // fails, with rows already in the list.
    phone.replyWith(QStringLiteral("/v1/sms"),
                    FakePhone::error(500, QStringLiteral("SMS access denied")));
    // The spy has to exist before the click, or an announcement made right after the failure would
    // be missed.
    QSignalSpy said(find(QStringLiteral("smsErrorAnnouncement")), SIGNAL(said(QString)));
    ASSERT_TRUE(click(QStringLiteral("smsLoadOlder")));
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsError().isEmpty(); }));
    // Said to a screen reader as it appears, with the line it appears in.
    ASSERT_TRUE(waitUntil([&] { return said.count() == 1; }));
    EXPECT_EQ(said.at(0).at(0).toString(), model->sms()->smsError());
    settle();
    EXPECT_TRUE(isShown(QStringLiteral("smsError")));
    EXPECT_EQ(find(QStringLiteral("smsError"))->property("text"), model->sms()->smsError());
    // Compared through rgba(), since QColor's own == also compares how each colour is stored and
    // could tell two equal colours apart.
    EXPECT_EQ(find(QStringLiteral("smsError"))->property("color").value<QColor>().rgba(),
              themeColor("warning").rgba());
    // The rows loaded before the failure stay, and with them the empty text stays away.
    EXPECT_TRUE(isShown(QStringLiteral("smsRow.1")));
    EXPECT_FALSE(isShown(QStringLiteral("smsEmpty")));
    // The failure stays on the tab, not in the footer.
    EXPECT_NE(footerText(), model->sms()->smsError());
}

TEST_F(SmsViewTest, LoadOlderIsDisabledWhileALoadRuns) {
    FakePhone phone;
    phone.sms = {FakePhone::message(1), FakePhone::message(2), FakePhone::message(3)};
    openSmsTab(phone);
    // Waits for enabled and not just for shown: the click below needs a button that takes it.
    ASSERT_TRUE(waitUntil([&] { return isEnabled(QStringLiteral("smsLoadOlder")); }));
    EXPECT_TRUE(isShown(QStringLiteral("smsRow.2")));
    // The first page is already here, so the request held is the one the click sends.
    phone.hold(QStringLiteral("/v1/sms"));
    ASSERT_TRUE(click(QStringLiteral("smsLoadOlder")));
    ASSERT_TRUE(phone.waitForHeld());
    EXPECT_TRUE(isShown(QStringLiteral("smsLoadOlder")));
    // Disabled but still shown: while a load runs, a second click cannot start another.
    EXPECT_FALSE(isEnabled(QStringLiteral("smsLoadOlder")));
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("smsRow.3")); }));
    // Message 3 was the last one, so there is nothing older to offer and the button goes.
    EXPECT_FALSE(isShown(QStringLiteral("smsLoadOlder")));
}

TEST_F(SmsViewTest, CopyButtonsPutTextOnTheClipboardAndMoveTheCheckMark) {
    FakePhone phone;
    const QString body = QStringLiteral("Your code is 482913, backup code 5521.");
    phone.sms = {FakePhone::message(1, body),
                 FakePhone::message(2, QStringLiteral("See you at noon"))};
    openSmsTab(phone);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("smsRow.2")); }));
    // The finder the application has gives the expected codes, and their text names the buttons.
    // The size is asserted because both entries are indexed below.
    const QStringList codes = OtpFinder::codes(body);
    ASSERT_EQ(codes.size(), 2) << codes.join(u',').toStdString();
    EXPECT_TRUE(isShown(QStringLiteral("code.") + codes[0]));
    EXPECT_TRUE(isShown(QStringLiteral("code.") + codes[1]));
    // A message without a code has no code row.
    EXPECT_EQ(inCard(2, QStringLiteral("code.") + codes[0]), nullptr);
    EXPECT_FALSE(marked(codes[0]));
    EXPECT_FALSE(marked(codes[1]));

    // Codes go through the model's clipboard as secrets, the whole message as plain text.
    ASSERT_TRUE(click(QStringLiteral("code.") + codes[1]));
    EXPECT_EQ(clipboard->text, codes[1]);
    EXPECT_TRUE(clipboard->secret);
    EXPECT_FALSE(marked(codes[0]));
    EXPECT_TRUE(marked(codes[1]));

    // Both codes are in one message, so marking the first takes the mark off the second.
    ASSERT_TRUE(click(QStringLiteral("code.") + codes[0]));
    EXPECT_EQ(clipboard->text, codes[0]);
    EXPECT_TRUE(marked(codes[0]));
    EXPECT_FALSE(marked(codes[1]));

    // Both cards have a "copyMessage" item. This one gets a name of its own so that the click by
    // name cannot land on the other card's.
    QQuickItem* copyMessage = inCard(1, QStringLiteral("copyMessage"));
    ASSERT_NE(copyMessage, nullptr);
    copyMessage->setObjectName(QStringLiteral("copyMessage.1"));
    ASSERT_TRUE(click(QStringLiteral("copyMessage.1")));
    EXPECT_EQ(clipboard->text, body);
    EXPECT_FALSE(clipboard->secret);
    // Copying the whole message takes the mark off its codes as well.
    EXPECT_FALSE(marked(codes[0]));
    EXPECT_FALSE(marked(codes[1]));
    // Two codes and one message: each click wrote once, and moving the marks wrote nothing.
    EXPECT_EQ(clipboard->writes, 3);
}

// The words under a copied code hold while it is on its way off the clipboard: until another
// code takes its place or its lifetime ends.
TEST_F(SmsViewTest, ACopiedCodeSaysItWillBeClearedWhileItIsThere) {
    FakePhone phone;
    phone.sms = {FakePhone::message(1, QStringLiteral("Your code is 482913.")),
                 FakePhone::message(2, QStringLiteral("Your code is 5521."))};
    openSmsTab(phone);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("code.5521")); }));
    // Each card has its own words, present even while hidden, so the two pointers can be kept and
    // asked for their visibility through the whole test.
    QQuickItem* first = inCard(1, QStringLiteral("codeCopied"));
    QQuickItem* second = inCard(2, QStringLiteral("codeCopied"));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());

    ASSERT_TRUE(click(QStringLiteral("code.482913")));
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(first->property("text"),
              "Copied. It will be cleared from the clipboard in a minute.");
    // Copied again, the code's minute starts over: the words go and come back, to be read again.
    QSignalSpy retold(first, &QQuickItem::visibleChanged);
    ASSERT_TRUE(click(QStringLiteral("code.482913")));
    // One change to hidden and one back to shown. The final visibility alone would look the same
    // as if nothing had happened. The spy was made after the first copy, so that showing is not
    // counted.
    EXPECT_EQ(retold.count(), 2);
    EXPECT_TRUE(first->isVisible());

    // Another code replaces it: the check mark stays, the words go to the other card.
    ASSERT_TRUE(click(QStringLiteral("code.5521")));
    // A mark is replaced only within its own message. These codes are in two cards, so both can be
    // marked at once, while the words follow the one code on the clipboard.
    EXPECT_TRUE(marked(QStringLiteral("482913")));
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());

    // Copying the whole message is not a code's copy.
    ASSERT_TRUE(click(inCard(2, QStringLiteral("copyMessage"))));
    EXPECT_FALSE(second->isVisible());

    // The lifetime ends: so do the words.
    model->clipboard()->setCodeLifetime(std::chrono::milliseconds(200));
    // The shorter lifetime is set before this copy so that it applies to it; otherwise the wait
    // below would have to last the full minute.
    ASSERT_TRUE(click(QStringLiteral("code.5521")));
    ASSERT_TRUE(waitUntil([&] { return !second->isVisible(); }));
    // The mark tells what was copied last from this card, not what the clipboard holds now, so it
    // outlives the cleared text.
    EXPECT_TRUE(marked(QStringLiteral("5521")));
    EXPECT_TRUE(clipboard->text.isEmpty()) << clipboard->text.toStdString();
}

TEST_F(SmsViewTest, ACopyTheClipboardRefusedShowsAFailureInsteadOfTheMark) {
    FakeClipboard* desktop = clipboard;
    // Refusing from the start, so the first copy of the test already fails.
    desktop->refuses = true;

    FakePhone phone;
    phone.sms = {FakePhone::message(1, QStringLiteral("Your code is 482913."))};
    openSmsTab(phone);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("code.482913")); }));
    EXPECT_FALSE(isShown(QStringLiteral("copyRefused")));

    ASSERT_TRUE(click(QStringLiteral("code.482913")));
    // The fake counts the attempt even though it refused it, which shows that the click did reach
    // the clipboard.
    EXPECT_EQ(desktop->writes, 1);
    EXPECT_FALSE(marked(QStringLiteral("482913")));
    ASSERT_TRUE(isShown(QStringLiteral("copyRefused")));
    EXPECT_EQ(find(QStringLiteral("copyRefused"))->property("text"),
              "Not copied: this computer’s clipboard did not take the text.");

    // A later copy that succeeds has to take the failure away and set the mark as usual.
    desktop->refuses = false;
    ASSERT_TRUE(click(QStringLiteral("code.482913")));
    EXPECT_EQ(desktop->text, "482913");
    EXPECT_TRUE(marked(QStringLiteral("482913")));
    EXPECT_FALSE(isShown(QStringLiteral("copyRefused")));
}

// Tab goes top to bottom: each card (read as it is seen, with a ring), then its buttons, and
// "Load older" after the last card; the view scrolls to whatever Tab reaches.
TEST_F(SmsViewTest, TabReadsEachCardThenItsButtonsAndLoadOlderLast) {
    FakePhone phone;
    // Long enough that the page does not fit the view.
    const QString filler =
        QStringLiteral(" It is valid for ten minutes; do not share it.").repeated(30);
    // Message 3 is not on the first page; it is there to keep "Load older" at the end of the Tab
    // order.
    phone.sms = {FakePhone::message(1, QStringLiteral("Your code is 482913.") + filler),
                 FakePhone::message(2, QStringLiteral("See you at noon.") + filler),
                 FakePhone::message(3)};
    openSmsTab(phone);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("smsLoadOlder")); }));
    settle();
    QQuickItem* view = item(QStringLiteral("smsView"));
    // Without content taller than the view, the checks on scrolling below would pass with no
    // scrolling at all.
    ASSERT_GT(view->property("contentHeight").toReal(), view->height());

    // Where the focus is: a card's items by card and name.
    const auto focused = [&] {
        QString name;
        // Climbs from the focused item to its card. With the focus on a button of card 1 the
        // result is "smsRow.1/copyMessage", on the card itself "smsRow.1", and outside the cards
        // the item's own name, such as "smsLoadOlder".
        for (QQuickItem* at = window->activeFocusItem(); at != nullptr; at = at->parentItem()) {
            if (at->objectName().startsWith(QStringLiteral("smsRow.")))
                return name.isEmpty() ? at->objectName() : at->objectName() + u'/' + name;
            // The first name met on the way up is kept, so a named container between the button
            // and its card does not replace it.
            if (name.isEmpty())
                name = at->objectName();
        }
        return name;
    };
    QQuickItem* ring = item(QStringLiteral("focusRing"));
    // The switch comes just before the first card in the Tab order, so the first Tab in the loop
    // should reach smsRow.1.
    item(QStringLiteral("smsWatch"))->forceActiveFocus(Qt::TabFocusReason);
    const QStringList order = {QStringLiteral("smsRow.1"),
                               QStringLiteral("smsRow.1/copyMessage"),
                               QStringLiteral("smsRow.1/code.482913"),
                               QStringLiteral("smsRow.2"),
                               QStringLiteral("smsRow.2/copyMessage"),
                               QStringLiteral("smsLoadOlder")};
    for (const QString& expected : order) {
        key(Qt::Key_Tab);
        // The view may still be scrolling and the ring moving; the positions below are valid only
        // after that.
        settle();
        ASSERT_EQ(focused(), expected);
        QQuickItem* at = window->activeFocusItem();
        // Mapped to the view itself and not to its content, so the scroll position counts: from 0
        // to the view's height is the part that can be seen.
        const QRectF shown = at->mapRectToItem(view, QRectF(0, 0, at->width(), at->height()));
        EXPECT_GE(shown.top(), 0) << expected.toStdString();
        EXPECT_LE(shown.bottom(), view->height()) << expected.toStdString();
        // True for the cards alone: "smsRow.1" passes, "smsRow.1/copyMessage" has a slash and
        // "smsLoadOlder" another beginning.
        if (expected.count(u'/') == 0 && expected.startsWith(QStringLiteral("smsRow."))) {
            // The ring is one item that is moved into the card with the focus, so its parent tells
            // which card it surrounds.
            EXPECT_EQ(ring->parentItem(), at);
            EXPECT_TRUE(ring->isVisible());
        }
    }
    // The focus is already on the last entry, so the way back starts one before it: from
    // "smsRow.2/copyMessage" through five steps to "smsRow.1".
    for (const QString& expected : QStringList(order.rbegin() + 1, order.rend())) {
        key(Qt::Key_Backtab);
        ASSERT_EQ(focused(), expected);
    }

    // A card is read as it is seen; a code button is named for its code.
    QAccessibleInterface* card =
        QAccessible::queryAccessibleInterface(item(QStringLiteral("smsRow.1")));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::ListItem);
    EXPECT_TRUE(card->state().focusable);
    // The name joins sender, time and body with commas, in the order they are expected to be read
    // out.
    EXPECT_EQ(
        card->text(QAccessible::Name),
        phone.sms[0].sender + QStringLiteral(", ") +
            ViewRules::smsTimeText(phone.sms[0].date, QLocale(), QTimeZone::systemTimeZone()) +
            QStringLiteral(", ") + phone.sms[0].body);
    QAccessibleInterface* code =
        QAccessible::queryAccessibleInterface(item(QStringLiteral("code.482913")));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->text(QAccessible::Name), "Copy code 482913");
}

TEST_F(SmsViewTest, CardsKeepAReadableLineLengthInAWideWindow) {
    FakePhone phone;
    phone.sms = {FakePhone::message(1, QStringLiteral("A long message. ").repeated(40))};
    openSmsTab(phone);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("smsRow.1")); }));
    // The width of a digit in the font in use is the unit, so the limits below count characters
    // and hold for any font size.
    const qreal character = QFontMetricsF(QGuiApplication::font()).horizontalAdvance(u'0');
    // The wide size has to come last: the lower limit after the loop is checked in the window as
    // this loop leaves it.
    for (const int width : {600, 1440}) {
        window->resize(width, 650);
        // The window system may apply a new size later, so the layout is measured only after the
        // window reports it.
        ASSERT_TRUE(waitUntil([&] { return window->width() == width; }));
        settle();
        const QQuickItem* card = item(QStringLiteral("smsRow.1"));
        const QQuickItem* body = inCard(1, QStringLiteral("body"));
        ASSERT_NE(body, nullptr);
        const QRectF rect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        // At most about 70 characters a line, the card in the middle of the window and inside
        // its margins.
        EXPECT_LE(body->width() / character, 72.0) << width << ": " << body->width();
        // Equal space on both sides means centred: in a window 1440 wide, a card from 400 to 1040
        // leaves 400 at each side. One pixel is allowed for rounding.
        EXPECT_NEAR(rect.left(), width - rect.right(), 1.0) << width;
        EXPECT_GE(rect.left(), 20.0) << width;
    }
    // Wide enough to read in the wide window.
    EXPECT_GE(inCard(1, QStringLiteral("body"))->width() / character, 60.0);
}

TEST_F(SmsViewTest, TheContextMenuCopiesTheSender) {
    FakePhone phone;
    phone.sms = {FakePhone::message(1, QStringLiteral("Hello"))};
    openSmsTab(phone);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("smsRow.1")); }));
    settle();
    // A right click anywhere on the card, its text included, opens the menu.
    for (const QString& part : {QStringLiteral("body"), QStringLiteral("time")}) {
        SCOPED_TRACE(part.toStdString());
        // Emptied on each pass, or the sender copied in the first one would let the second pass
        // without a copy.
        clipboard->text.clear();
        QQuickItem* target = inCard(1, part);
        ASSERT_NE(target, nullptr);
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // Sent to the window at the middle of the part, so the click goes to whichever item is on
        // top there, as a real one would.
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at.toPoint());
        ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("copySender")); }));
        settle();
        ASSERT_TRUE(click(QStringLiteral("copySender")));
        EXPECT_EQ(clipboard->text, phone.sms[0].sender);
        // The menu has to be gone before the next pass, whose wait for it could otherwise be met
        // by the one still open.
        ASSERT_TRUE(waitUntil([&] { return !isShown(QStringLiteral("copySender")); }));
    }
}

TEST_F(SmsViewTest, TheWatchSwitchIsOffAtFirstAndTheFooterSaysWhenItIsOn) {
    FakePhone phone;
    openSmsTab(phone);
    ASSERT_TRUE(isShown(QStringLiteral("smsWatch")));
    // Kept from before the switch is touched, to compare with the footer once watching is off
    // again.
    const QString usual = footerText();
    EXPECT_FALSE(find(QStringLiteral("smsWatch"))->property("checked").toBool());
    EXPECT_FALSE(model->sms()->watching());

    ASSERT_TRUE(click(QStringLiteral("smsWatch")));
    EXPECT_TRUE(model->sms()->watching());
    // The switch keeps showing the model's state after the user toggled it.
    model->sms()->setWatching(false);
    // Toggling a control by hand can break a QML binding on its "checked", so the model is changed
    // in both directions after the click and the switch has to follow.
    EXPECT_FALSE(find(QStringLiteral("smsWatch"))->property("checked").toBool());
    model->sms()->setWatching(true);
    EXPECT_TRUE(find(QStringLiteral("smsWatch"))->property("checked").toBool());
    EXPECT_EQ(footerText(),
              "Encrypted · Watching for codes while this window is open · not saved to disk");
    // Only the SMS tab says so.
    showTab(int(BrowserTab::photos));
    EXPECT_NE(footerText(), usual);
    EXPECT_FALSE(footerText().contains(QStringLiteral("Watching")));

    // Remembered: a new run starts with the switch on.
    closeWindow();
    // A second model stands for a restart: it can know of the switch only from what the first one
    // stored. The window is closed before and opened again after, and the phone is paired anew.
    makeModel();
    openWindow();
    ASSERT_TRUE(pairWith(phone));
    showTab(int(BrowserTab::sms));
    EXPECT_TRUE(find(QStringLiteral("smsWatch"))->property("checked").toBool());
    // Turning it off from the restored state also brings back the footer text of the first run.
    ASSERT_TRUE(click(QStringLiteral("smsWatch")));
    EXPECT_FALSE(model->sms()->watching());
    EXPECT_EQ(footerText(), usual);
}

TEST_F(SmsViewTest, EachVisitLoadsAfreshAndForgetsTheMarks) {
    FakePhone phone;
    phone.sms = {FakePhone::message(1, QStringLiteral("Code 482913"))};
    openSmsTab(phone);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("code.482913")); }));
    ASSERT_TRUE(click(QStringLiteral("code.482913")));
    ASSERT_TRUE(marked(QStringLiteral("482913")));

    showTab(int(BrowserTab::photos));
    // Leaving the tab throws the list away.
    EXPECT_TRUE(model->sms()->messages().isEmpty());
    EXPECT_EQ(contentName(), "photosTab");

    showTab(int(BrowserTab::sms));
    // One request per visit: the first visit made the count 1 and this one makes it 2, so the list
    // comes from the phone again.
    ASSERT_TRUE(waitUntil([&] { return phone.count(QStringLiteral("/v1/sms")) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("code.482913")); }));
    // The same message with the same code is back, but its mark belonged to the earlier visit.
    EXPECT_FALSE(marked(QStringLiteral("482913")));
}
