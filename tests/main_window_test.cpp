// The main window against a real model and a phone on loopback: content choice, header, footer,
// pairing, the clipboard tab and the keyboard shortcuts.
#include "support/WindowFixture.h"

#include "model/PhoneIdentities.h"
#include "ui/MainWindow.h"
#include "ui/ViewRules.h"

#include <QQmlProperty>
#include <QSignalSpy>
#include <QTimer>

namespace {

using BrowserTab = ViewRules::BrowserTab;

// The footer before pairing, for as long as the model has no message. These texts are written out
// in full, so a change of wording in the window has to be made here too.
const QString idle = QStringLiteral(u"Same Wi-Fi · no cloud · no syncing");
const QString photosText =
    QStringLiteral(u"Drag originals to the file manager or another app · Downloads/Orrila");
const QString smsText = QStringLiteral(
    u"Encrypted · Refresh for new SMS · not saved to disk · clipboard stays on this computer");
const QString clipboardText =
    QStringLiteral(u"Encrypted · text only, up to 64 KiB · no history or automatic syncing");
// The model's message once the paired phone is withdrawn. It competes with the tab texts above for
// the same footer.
const QString unavailable =
    QStringLiteral("Phone unavailable. Open Orrila on your phone to reconnect.");

// Header capitalisation, as menu items, buttons and titles have it: every word capitalised but
// the short joining words after the first.
bool titleCase(const QString& text) {
    // Compared with case, so "The" in the middle of a title is not found here and passes as a
    // capitalised word instead.
    static const QStringList minor = {"a",  "an", "and", "as", "at",  "by", "for",
                                      "in", "of", "on",  "or", "the", "to", "with"};
    // Empty parts are skipped because `front()` below needs at least one character; two spaces in
    // a row would otherwise yield an empty word.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (i > 0 && minor.contains(word))
            continue;
        // The first character alone decides, so "SMS" and "64" pass, while a word that opens with
        // a bracket or a quote fails.
        if (!word.front().isUpper() && !word.front().isDigit())
            return false;
    }
    // Text with no words fails, so a control whose label is missing cannot pass as correctly
    // capitalised.
    return !words.isEmpty();
}

} // namespace

// Adds to the shared fixture what these tests repeat: pairing by way of the visible controls, and
// reading the code both from the view and from its text field, so that a test can tell when the
// two drift apart.
class BrowserViewTest : public WindowFixture {
protected:
    // Advertises the phone, pairs through the window and waits for the first page.
    void pairThroughWindow(FakePhone& phone) {
        // Expects a window without a phone yet: the advertised one becomes the selection, and that
        // brings up the pairing view. A failed ASSERT in this helper returns from the helper
        // alone, and the calling test carries on.
        advertise(phone.phone());
        ASSERT_EQ(contentName(), "pairView");
        typeInto(QStringLiteral("codeField"), phone.code);
        ASSERT_TRUE(click(QStringLiteral("connectButton")));
        // Waiting for `paired` alone would not do. `busy` also covers the loading of a media page,
        // and a test that counts requests or looks at the progress indicator would otherwise meet
        // the tail of that load.
        ASSERT_TRUE(
            waitUntil([&] { return model->session()->paired() && !model->session()->busy(); }));
    }

    // The view's own value, which is what the tests compare with the field's text after typing,
    // pasting and choosing a phone.
    [[nodiscard]] QString code() const { return view()->property("code").toString(); }
    [[nodiscard]] QString fieldText() const {
        return find(QStringLiteral("codeField"))->property("text").toString();
    }
};

// Nothing is advertised here, so the window has to manage without a phone: the phone button is
// shown but disabled, while the controls that need a pairing are hidden altogether.
TEST_F(BrowserViewTest, OpensOneWindowWithTheEmptyState) {
    EXPECT_EQ(engine->rootObjects().size(), 1);
    EXPECT_EQ(window->title(), "Orrila");
    EXPECT_EQ(window->size(), QSize(880, 650));
    EXPECT_EQ(window->minimumSize(), QSize(600, 400));

    EXPECT_EQ(contentName(), "emptyState");
    EXPECT_TRUE(isShown(QStringLiteral("searchingProgress")));
    EXPECT_EQ(find(QStringLiteral("phoneMenuButton"))->property("text"), "Find Phone");
    EXPECT_FALSE(isEnabled(QStringLiteral("phoneMenuButton")));
    EXPECT_FALSE(isShown(QStringLiteral("sectionPicker")));
    EXPECT_FALSE(isShown(QStringLiteral("refreshButton")));
    EXPECT_FALSE(isShown(QStringLiteral("moreButton")));
    EXPECT_EQ(footerText(), idle);
    // Compared as `rgba()` because two QColor objects can differ in their colour model and still
    // paint the same; the packed value compares what is seen.
    EXPECT_EQ(footerColor().rgba(), themeColor("secondary").rgba());
    EXPECT_FALSE(isShown(QStringLiteral("footerProgress")));
}

TEST_F(BrowserViewTest, TheWindowSpeaksOfThisDesktop) {
    // Read before a phone is advertised, while the empty state is still the content.
    EXPECT_EQ(find(QStringLiteral("sharingAdvice"))->property("text"),
              "Open Orrila on Android and start sharing.\nKeep the phone and this computer on the "
              "same Wi-Fi.");
    FakePhone phone;
    pairThroughWindow(phone);
    EXPECT_EQ(footerText(), photosText);
    showTab(int(BrowserTab::sms));
    EXPECT_EQ(footerText(), smsText);
    showTab(int(BrowserTab::clipboard));
    EXPECT_EQ(find(QStringLiteral("sendClipboardButton"))->property("text"),
              "Send this computer’s clipboard to phone");
    // The phone's own control keeps the phone's words.
    EXPECT_TRUE(find(QStringLiteral("clipboardHint"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral(
                        "On your phone, share text to Orrila or tap Send clipboard to Mac.")));
}

// Follows one phone's name, model and identity to the places that show them: the header button,
// its caption and the pairing view. The name and the model are set by hand, so the expected texts
// do not depend on the defaults of the fake phone.
TEST_F(BrowserViewTest, HeaderAndPairViewShowThePhone) {
    FakePhone phone;
    Phone desk = phone.phone();
    desk.name = QStringLiteral("Desk");
    desk.model = QStringLiteral("Tab 7");
    advertise(desk);
    ASSERT_EQ(contentName(), "pairView");
    EXPECT_EQ(find(QStringLiteral("phoneMenuButton"))->property("text"), "Desk");
    EXPECT_TRUE(isEnabled(QStringLiteral("phoneMenuButton")));
    EXPECT_TRUE(isShown(QStringLiteral("modelLabel")));
    EXPECT_EQ(find(QStringLiteral("modelLabel"))->property("text"), "Tab 7");
    EXPECT_EQ(find(QStringLiteral("pairTitle"))->property("text"), "Connect to Desk");
    EXPECT_EQ(find(QStringLiteral("pairModelLabel"))->property("text"), "Tab 7");
    // The pairing view shows the last eight digits of the fingerprint. The trust dialog, tested
    // further down, shows sixteen.
    EXPECT_EQ(find(QStringLiteral("identityLabel"))->property("text"),
              "Identity: " + desk.fingerprint.right(8));
    EXPECT_EQ(footerText(), idle);

    // A model that only repeats the name, in another case, is no caption.
    Phone same = desk;
    // The id is unchanged, so this replaces the selected phone and does not add a second one.
    same.model = QStringLiteral("DESK");
    advertise(same);
    // Makes sure that the new record has arrived before the captions are judged. Otherwise a
    // caption still showing could just belong to the old model text.
    ASSERT_EQ(model->session()->selected(), same);
    EXPECT_FALSE(isShown(QStringLiteral("modelLabel")));
    EXPECT_FALSE(isShown(QStringLiteral("pairModelLabel")));
}

// The field filters while the user types: "12a3" becomes 123. Connect follows the number of
// digits, so it is off at three and at five, on at six, and a seventh digit is dropped without
// pushing out an earlier one.
TEST_F(BrowserViewTest, CodeFieldKeepsSixNumbersAndConnectFollowsThem) {
    FakePhone phone;
    advertise(phone.phone());
    typeInto(QStringLiteral("codeField"), QStringLiteral("12a3"));
    EXPECT_EQ(fieldText(), "123");
    EXPECT_EQ(code(), "123");
    EXPECT_FALSE(isEnabled(QStringLiteral("connectButton")));

    typeInto(QStringLiteral("codeField"), QStringLiteral("45"));
    EXPECT_FALSE(isEnabled(QStringLiteral("connectButton")));
    typeInto(QStringLiteral("codeField"), QStringLiteral("6"));
    EXPECT_TRUE(isEnabled(QStringLiteral("connectButton")));
    typeInto(QStringLiteral("codeField"), QStringLiteral("7"));
    EXPECT_EQ(fieldText(), "123456");

    // Pasted text is cleaned the same way, digits of other scripts included.
    find(QStringLiteral("codeField"))->setProperty("text", QStringLiteral("987 654 3"));
    // The separators have to go before the text is cut to six. Cutting "987 654 3" first would
    // leave "987 65", which is five digits.
    EXPECT_EQ(fieldText(), "987654");
    EXPECT_EQ(code(), "987654");
    find(QStringLiteral("codeField"))->setProperty("text", QStringLiteral(u"١٢٣"));
    // The digits are kept as they were typed, not turned into ASCII. There are three of them, so
    // Connect is off for the same reason as with 123.
    EXPECT_EQ(code(), QStringLiteral(u"١٢٣"));
    EXPECT_FALSE(isEnabled(QStringLiteral("connectButton")));
}

// Walks the Tab chain from the code field to Connect and checks at each stop that the ring belongs
// to the focused control.
TEST_F(BrowserViewTest, TheKeyboardFocusIsRingedWhereverTabTakesIt) {
    FakePhone phone;
    advertise(phone.phone());
    // Six digits enable Connect. Tab passes over a disabled control, so without them the walk
    // could not end there.
    typeInto(QStringLiteral("codeField"), QStringLiteral("123456"));
    // One ring serves the whole window and is moved by changing its parent, which is why the loop
    // compares `parentItem()` with the focused control.
    QQuickItem* ring = item(QStringLiteral("focusRing"));
    QQuickItem* connect = item(QStringLiteral("connectButton"));
    // Ends at Connect. Coming round to the code field again fails the test, which keeps a broken
    // Tab chain from looping for ever.
    for (QQuickItem* control = nullptr; control != connect;) {
        key(Qt::Key_Tab);
        control = window->activeFocusItem();
        ASSERT_NE(control, nullptr);
        // Qt Quick Controls set `visualFocus` when focus came from the keyboard. An item without
        // that property reads as false and is passed over.
        if (control->property("visualFocus").toBool()) {
            EXPECT_EQ(ring->parentItem(), control) << control->objectName().toStdString();
            EXPECT_TRUE(ring->isVisible());
        }
        ASSERT_NE(control, item(QStringLiteral("codeField"))) << "Tab never reached Connect";
    }
    // A click's focus is not the keyboard's: no ring.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item(QStringLiteral("codeField"))->mapToScene({4, 4}).toPoint());
    // The field has the focus now, but by mouse, so the ring has to disappear and not merely move
    // to the field.
    EXPECT_FALSE(ring->isVisible());
}

// Return is more lenient than the button: with three digits Connect is disabled, yet Return sends
// them, and it is the phone that refuses.
TEST_F(BrowserViewTest, ReturnPairsWithWhateverWasTyped) {
    FakePhone phone;
    advertise(phone.phone());
    typeInto(QStringLiteral("codeField"), QStringLiteral("123"));
    key(Qt::Key_Return);
    ASSERT_TRUE(phone.waitForRequests(QStringLiteral("/v1/pair"), 1));
    // The quotes belong to the check: a longer code that merely contains 123 would not match. The
    // pairing request is the last one, as a refused pairing is not followed by a page load.
    EXPECT_TRUE(phone.requests().constLast().body.contains("\"123\""))
        << phone.requests().constLast().body.toStdString();
    // The answer has to be in before `paired` is read. While the request is still running it would
    // be false whatever the phone decides.
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_FALSE(model->session()->paired());
    // The refusal is the model's message, in orange.
    ASSERT_FALSE(model->session()->message().isEmpty());
    EXPECT_EQ(footerText(), model->session()->message());
    EXPECT_EQ(footerColor().rgba(), themeColor("warning").rgba());
    // If the theme gave both roles one colour, every colour check in these tests would pass
    // without proving anything.
    EXPECT_NE(themeColor("warning").rgba(), themeColor("secondary").rgba());
    EXPECT_EQ(contentName(), "pairView");
}

// Holds the phone's answer back so that the state in the middle of a pairing can be looked at,
// then tries to start a second pairing during it.
TEST_F(BrowserViewTest, ConnectWaitsWhilePairingRuns) {
    FakePhone phone;
    advertise(phone.phone());
    phone.hold(QStringLiteral("/v1/pair"));
    typeInto(QStringLiteral("codeField"), phone.code);
    ASSERT_TRUE(click(QStringLiteral("connectButton")));
    ASSERT_TRUE(phone.waitForHeld());
    EXPECT_TRUE(model->session()->busy());
    EXPECT_FALSE(isEnabled(QStringLiteral("connectButton")));
    EXPECT_TRUE(isShown(QStringLiteral("footerProgress")));
    // The field stays editable; Return is passed on and the model drops it.
    typeInto(QStringLiteral("codeField"), QStringLiteral("\b"));
    // The backspace took the last digit, which shows that the field accepts input while Connect is
    // disabled.
    EXPECT_EQ(code(), phone.code.left(5));
    // Puts the sixth digit back, so the code is whole and correct when Return is pressed. The
    // running pairing is then the one reason left for dropping it.
    typeInto(QStringLiteral("codeField"), phone.code.right(1));
    key(Qt::Key_Return);
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return model->session()->paired() && !model->session()->busy(); }));
    // One request in all, so the Return was dropped and not queued until the first pairing had
    // finished.
    EXPECT_EQ(phone.count(QStringLiteral("/v1/pair")), 1);
    EXPECT_EQ(contentName(), "photosTab");
    EXPECT_FALSE(isShown(QStringLiteral("footerProgress")));
}

// Tells apart two ways in which the selection changes. An update from the network must not cost
// the user the digits typed so far, while choosing another phone must clear them, since a code
// belongs to the phone that shows it.
TEST_F(BrowserViewTest, ChoosingFromThePhoneMenuEmptiesTheCode) {
    FakePhone phone;
    // Both entries come from one fake phone and differ in their id, which is enough for the menu.
    // No request is made in this test.
    Phone kitchen = phone.phone(QStringLiteral("k"));
    kitchen.name = QStringLiteral("Kitchen");
    kitchen.model = QStringLiteral("Tab 7");
    Phone work = phone.phone(QStringLiteral("w"));
    work.name = QStringLiteral("Work");
    advertise(kitchen);
    advertise(work);
    // Two phones: nothing was chosen for the user after the first was selected automatically.
    ASSERT_EQ(model->session()->selected(), kitchen);
    typeInto(QStringLiteral("codeField"), QStringLiteral("12"));

    // The model's own re-selection (sharing restarted) keeps the digits.
    Phone restarted = kitchen;
    // Another port under the same id makes a different record of the same phone, and the selection
    // has to follow it.
    restarted.port += 1;
    advertise(restarted);
    ASSERT_EQ(model->session()->selected(), restarted);
    EXPECT_EQ(code(), "12");
    EXPECT_EQ(fieldText(), "12");

    ASSERT_TRUE(click(QStringLiteral("phoneMenuButton")));
    // A menu entry is named after its phone's id. The menu takes a moment to open, so its entries
    // are waited for before they are read or clicked.
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("phone.w")); }));
    EXPECT_EQ(find(QStringLiteral("phone.k"))->property("text"), "Kitchen (Tab 7)");
    EXPECT_EQ(find(QStringLiteral("phone.w"))->property("text"), "Work");
    ASSERT_TRUE(click(QStringLiteral("phone.w")));
    ASSERT_TRUE(waitUntil([&] { return model->session()->selected() == work; }));
    EXPECT_EQ(code(), "");
    EXPECT_EQ(fieldText(), "");
    EXPECT_EQ(find(QStringLiteral("phoneMenuButton"))->property("text"), "Work");
    EXPECT_FALSE(isShown(QStringLiteral("modelLabel")));
}

// Goes through the tabs by their segments and then checks that the filter belongs to the view, not
// to the content, which is exchanged with the tab.
TEST_F(BrowserViewTest, TabsChooseTheContentAndTheFooter) {
    FakePhone phone;
    pairThroughWindow(phone);
    EXPECT_EQ(contentName(), "photosTab");
    EXPECT_TRUE(isShown(QStringLiteral("sectionPicker")));
    // Both widths are fixed. The narrow-window test further down expects the same 240, so the
    // picker does not shrink with the window.
    EXPECT_EQ(item(QStringLiteral("sectionPicker"))->width(), 240);
    EXPECT_EQ(item(QStringLiteral("filterPicker"))->width(), 210);
    EXPECT_TRUE(isShown(QStringLiteral("mediaGrid")));
    EXPECT_EQ(footerText(), photosText);
    EXPECT_EQ(footerColor().rgba(), themeColor("secondary").rgba());

    ASSERT_TRUE(click(QStringLiteral("sectionPicker.Clipboard")));
    EXPECT_EQ(contentName(), "clipboardTab");
    EXPECT_EQ(footerText(), clipboardText);
    ASSERT_TRUE(click(QStringLiteral("sectionPicker.SMS")));
    EXPECT_EQ(contentName(), "smsView");
    EXPECT_EQ(footerText(), smsText);

    // The filter is view state: it only changes what the grid shows, and it survives tab changes.
    ASSERT_TRUE(click(QStringLiteral("sectionPicker.Photos")));
    // Counted after coming back to Photos and before the filter is touched. The final comparison
    // then covers both the filter and the later tab changes.
    const int pageRequests = phone.count(QStringLiteral("/v1/media"));
    ASSERT_TRUE(click(QStringLiteral("filterPicker.Videos")));
    // The value is the position of the segment: All is 0 and Videos is 2. The grid has to receive
    // the same number from the view.
    EXPECT_EQ(view()->property("filter").toInt(), 2);
    EXPECT_EQ(find(QStringLiteral("mediaGrid"))->property("filter").toInt(), 2);
    showTab(int(BrowserTab::clipboard));
    showTab(int(BrowserTab::photos));
    EXPECT_EQ(find(QStringLiteral("mediaGrid"))->property("filter").toInt(), 2);
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media")), pageRequests);
}

TEST_F(BrowserViewTest, LightModeIsNamedInThePhotosFooter) {
    FakePhone phone;
    // Set before pairing, so the session is in light mode from the start. The suffix belongs to
    // the photos text; the clipboard footer stays as it was.
    phone.mode = ServingMode::light;
    pairThroughWindow(phone);
    EXPECT_EQ(footerText(), photosText + QStringLiteral(u" · Light mode"));
    showTab(int(BrowserTab::clipboard));
    EXPECT_EQ(footerText(), clipboardText);
}

// The footer has an order of precedence. On the SMS tab the tab's own text wins over the model's
// message; on the other two the message wins; and on Photos a drag hint comes before the message.
TEST_F(BrowserViewTest, MessagesShowOutsideTheSmsTabInOrange) {
    FakePhone phone;
    pairThroughWindow(phone);
    showTab(int(BrowserTab::sms));
    // Withdrawing a paired phone sets the message but does not end the pairing, so the tabs remain
    // and their footers can be compared.
    withdraw(QStringLiteral("p1"));
    ASSERT_EQ(model->session()->message(), unavailable);
    EXPECT_EQ(footerText(), smsText);
    EXPECT_EQ(footerColor().rgba(), themeColor("secondary").rgba());
    showTab(int(BrowserTab::photos));
    EXPECT_EQ(footerText(), unavailable);
    EXPECT_EQ(footerColor().rgba(), themeColor("warning").rgba());
    showTab(int(BrowserTab::clipboard));
    EXPECT_EQ(footerText(), unavailable);
    EXPECT_EQ(footerColor().rgba(), themeColor("warning").rgba());

    // A drag hint wins on the photos tab and stays orange while the message is pending.
    model->drag()->setDragStatus(DragHints::DragStatus::preparing);
    // The hint must not be empty, or the checks below could not tell it from a footer that lost
    // its text. The clipboard tab is still shown here, so the footer stays with the message.
    ASSERT_FALSE(model->drag()->dragMessage().isEmpty());
    EXPECT_EQ(footerText(), unavailable);
    showTab(int(BrowserTab::photos));
    EXPECT_EQ(footerText(), model->drag()->dragMessage());
    // Text and colour have separate sources: the text is the drag hint, the colour comes from the
    // message still waiting behind it.
    EXPECT_EQ(footerColor().rgba(), themeColor("warning").rgba());
}

TEST_F(BrowserViewTest, ExpiredPairingOnTheSmsTabShowsThePairViewWithItsMessage) {
    FakePhone phone;
    pairThroughWindow(phone);
    ASSERT_TRUE(click(QStringLiteral("sectionPicker.SMS")));
    // The tab loads its first page by itself. Refresh is held back while that runs, so the
    // shortcut below would be lost without this wait.
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsBusy(); }));
    // The 401 ends the pairing, and the text sent with it becomes the message that the pairing
    // view has to show.
    phone.replyWith(QStringLiteral("/v1/sms"), FakePhone::error(401, QStringLiteral("Pair again")));
    key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->paired(); }));
    ASSERT_EQ(model->session()->message(), "Pair again");
    EXPECT_EQ(contentName(), "pairView");
    // The SMS tab is still the chosen one, but the pairing view is what is shown.
    EXPECT_EQ(footerText(), "Pair again");
    EXPECT_EQ(footerColor().rgba(), themeColor("warning").rgba());
    // The picker goes with the pairing although its choice is remembered, so the footer cannot go
    // by the chosen tab alone. That tab would hide the message.
    EXPECT_FALSE(isShown(QStringLiteral("sectionPicker")));

    // Pairing again brings the chosen tab back.
    showTab(int(BrowserTab::sms));
    // The override would answer the SMS load after the new pairing with 401 again and end that
    // pairing too.
    phone.clearOverrides();
    typeInto(QStringLiteral("codeField"), phone.code);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return model->session()->paired() && !model->session()->busy(); }));
    EXPECT_EQ(contentName(), "smsView");
}

// Refresh has one meaning for each tab, and each is held back by the busy flag of its own tab. The
// progress indicator is wider: it shows while something is running, whichever tab started it.
TEST_F(BrowserViewTest, RefreshActsOnTheShownTabAndFollowsItsFlag) {
    FakePhone phone;
    advertise(phone.phone());
    // Not paired: no button, and the shortcut does nothing.
    key(Qt::Key_R, Qt::ControlModifier);
    // Something that must not happen gives no condition to wait for, so pending events are run
    // once before the count is read. The same pattern returns below wherever a key press should be
    // ignored.
    QCoreApplication::processEvents();
    EXPECT_TRUE(phone.requests().isEmpty());

    typeInto(QStringLiteral("codeField"), phone.code);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return model->session()->paired() && !model->session()->busy(); }));
    ASSERT_TRUE(isEnabled(QStringLiteral("refreshButton")));

    // Photos: refresh lists the newest page again; disabled while it runs.
    const int pages = phone.count(QStringLiteral("/v1/media"));
    // The hold comes before the key press. Otherwise the answer could arrive before the disabled
    // state is looked at.
    phone.hold(QStringLiteral("/v1/media"));
    key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(phone.waitForHeld());
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media")), pages + 1);
    EXPECT_FALSE(isEnabled(QStringLiteral("refreshButton")));
    EXPECT_TRUE(isShown(QStringLiteral("footerProgress")));
    key(Qt::Key_R, Qt::ControlModifier);
    // The result is left unchecked because the button is disabled. What counts is that the number
    // of requests stays the same.
    click(QStringLiteral("refreshButton"));
    QCoreApplication::processEvents();
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media")), pages + 1);

    // SMS: its own flag decides, while the indicator stays as long as the page load runs.
    showTab(int(BrowserTab::sms));
    // Showing the tab for the first time loads its page without a refresh, hence the count of 1
    // here and 2 after the button is pressed.
    ASSERT_TRUE(waitUntil([&] { return phone.count(QStringLiteral("/v1/sms")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsBusy(); }));
    // The held media request keeps the session busy while the SMS flag is already clear. If
    // Refresh followed the session's flag on this tab, it would be disabled here.
    EXPECT_TRUE(model->session()->busy());
    EXPECT_TRUE(isEnabled(QStringLiteral("refreshButton")));
    EXPECT_TRUE(isShown(QStringLiteral("footerProgress")));
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_FALSE(isShown(QStringLiteral("footerProgress")));
    ASSERT_TRUE(click(QStringLiteral("refreshButton")));
    ASSERT_TRUE(phone.waitForRequests(QStringLiteral("/v1/sms"), 2));
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsBusy(); }));

    // Clipboard: the shortcut gets the phone's clipboard, like the tab's own button.
    phone.clipboard = QStringLiteral("from the phone");
    showTab(int(BrowserTab::clipboard));
    key(Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(
        waitUntil([&] { return !model->clipboard()->clipboardBusy() && clipboard->writes == 1; }));
    EXPECT_EQ(clipboard->text, "from the phone");
    EXPECT_EQ(find(QStringLiteral("clipboardStatus"))->property("text"),
              "Copied on this computer.");
    // Still the one page load from the photos part, so refreshing the other two tabs did not list
    // the media again.
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media")), pages + 1);
}

// The tab table is all the window knows of a tab: each row's title is a segment of the picker,
// picking it shows the row's view, and Refresh runs the row's command, held back while the row's
// flag is set.
TEST_F(BrowserViewTest, TheTabTableDrivesThePickerTheContentAndRefresh) {
    // What each tab's refresh asks of the phone.
    const QHash<BrowserTab, QString> refreshPath = {
        {BrowserTab::photos, QStringLiteral("/v1/media")},
        {BrowserTab::sms, QStringLiteral("/v1/sms")},
        {BrowserTab::clipboard, QStringLiteral("/v1/clipboard")},
    };
    // The loop below runs in the order of the table and leaves nothing held or running at the end
    // of a pass, so each tab starts from an idle window.
    FakePhone phone;
    pairThroughWindow(phone);
    const QObject* content = find(QStringLiteral("content"));
    ASSERT_NE(content, nullptr);
    for (const BrowserTab tab : ViewRules::browserTabs()) {
        const ViewRules::Tab& row = ViewRules::tab(tab);
        const QString title = QString::fromLatin1(row.title);
        SCOPED_TRACE(title.toStdString());
        // A tab added to the table without a path in this test fails here, not later on an empty
        // path.
        ASSERT_TRUE(refreshPath.contains(tab));
        ASSERT_TRUE(click(QStringLiteral("sectionPicker.") + title));
        EXPECT_EQ(view()->property("tab").toInt(), int(tab));
        // The slash in front makes the whole file name count. Without it, a view whose name merely
        // ends in the same letters would match too.
        EXPECT_TRUE(content->property("source").toUrl().path().endsWith(
            QLatin1Char('/') + QString::fromLatin1(row.view)));
        // A view's own first load (the SMS page) is over before Refresh is pressed.
        ASSERT_TRUE(waitUntil([&] { return isEnabled(QStringLiteral("refreshButton")); }));

        const QString path = refreshPath.value(tab);
        // Taken after the tab's own first load, so the one extra request can be put down to the
        // button.
        const int before = phone.count(path);
        phone.hold(path);
        ASSERT_TRUE(click(QStringLiteral("refreshButton")));
        ASSERT_TRUE(phone.waitForHeld());
        EXPECT_EQ(phone.count(path), before + 1);
        // The table names the flag as text: a feature object on the model and a property of that
        // object. A misspelt name does not stop the build; it reads as false and fails here.
        EXPECT_TRUE(QQmlProperty::read(model->property(row.busy.feature).value<QObject*>(),
                                       QString::fromLatin1(row.busy.member))
                        .toBool());
        EXPECT_FALSE(isEnabled(QStringLiteral("refreshButton")));
        EXPECT_TRUE(isShown(QStringLiteral("footerProgress")));
        key(Qt::Key_R, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(phone.count(path), before + 1);
        phone.release();
        ASSERT_TRUE(waitUntil([&] { return isEnabled(QStringLiteral("refreshButton")); }));
        EXPECT_FALSE(isShown(QStringLiteral("footerProgress")));
    }
}

TEST_F(BrowserViewTest, ClipboardTabIsDisabledWhileATransferRuns) {
    FakePhone phone;
    pairThroughWindow(phone);
    // With text to send, the zero count below can be put down to the tab. An empty clipboard would
    // be another reason for sending nothing.
    clipboard->text = QStringLiteral("from this computer");
    // Only the clipboard tab sends with Shift+Ctrl+S.
    key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::processEvents();
    // Pairing leaves the photos tab showing, where this shortcut must do nothing.
    EXPECT_EQ(phone.count(QStringLiteral("/v1/clipboard")), 0);

    showTab(int(BrowserTab::clipboard));
    EXPECT_EQ(find(QStringLiteral("clipboardStatus"))->property("text"), "");
    // Sending and getting use the same path, so this hold catches either one and the counts below
    // cover both together.
    phone.hold(QStringLiteral("/v1/clipboard"));
    key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(phone.waitForHeld());
    EXPECT_TRUE(model->clipboard()->clipboardBusy());
    EXPECT_FALSE(item(QStringLiteral("clipboardTab"))->isEnabled());
    EXPECT_FALSE(isEnabled(QStringLiteral("sendClipboardButton")));
    EXPECT_FALSE(isEnabled(QStringLiteral("getClipboardButton")));
    EXPECT_FALSE(isEnabled(QStringLiteral("refreshButton")));
    // Neither shortcut nor button starts a second transfer.
    key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_R, Qt::ControlModifier);
    click(QStringLiteral("getClipboardButton"));
    QCoreApplication::processEvents();
    // Three attempts were made during the transfer, a send, a refresh and a click on Get, and the
    // count is still that of the first send.
    EXPECT_EQ(phone.count(QStringLiteral("/v1/clipboard")), 1);

    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !model->clipboard()->clipboardBusy(); }));
    // The whole list is compared, so a text sent twice would fail even if the right one were among
    // them.
    EXPECT_EQ(phone.clipboardReceived, QStringList{"from this computer"});
    EXPECT_EQ(find(QStringLiteral("clipboardStatus"))->property("text"), "Copied on phone.");
    EXPECT_TRUE(isEnabled(QStringLiteral("sendClipboardButton")));
    ASSERT_TRUE(click(QStringLiteral("getClipboardButton")));
    ASSERT_TRUE(waitUntil([&] { return phone.count(QStringLiteral("/v1/clipboard")) == 2; }));
}

TEST_F(BrowserViewTest, MoreMenuShowsTheDownloadsFolder) {
    FakePhone phone;
    pairThroughWindow(phone);
    ASSERT_TRUE(click(QStringLiteral("moreButton")));
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("showDownloads")); }));
    EXPECT_EQ(find(QStringLiteral("showDownloads"))->property("text"), "Show Downloads");
    ASSERT_TRUE(click(QStringLiteral("showDownloads")));
    // The fixture records what would be opened, so the test can check the folder's URL in place of
    // a file manager window.
    ASSERT_EQ(files->opened.size(), 1);
    EXPECT_EQ(files->opened.constFirst(), QUrl::fromLocalFile(folder()));
}

TEST_F(BrowserViewTest, MenusButtonsAndTitlesAreInHeaderCapitalisation) {
    // Checked before pairing, while the button shows the application's own words. Afterwards it
    // carries the phone's name, which need not follow this rule.
    EXPECT_TRUE(titleCase(find(QStringLiteral("phoneMenuButton"))->property("text").toString()));
    FakePhone phone;
    pairThroughWindow(phone);
    ASSERT_TRUE(click(QStringLiteral("moreButton")));
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("forgetPhone")); }));
    ASSERT_TRUE(click(QStringLiteral("forgetPhone")));
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("confirmForget")); }));
    for (const char* name : {"showDownloads", "forgetPhone", "cancelForget", "confirmForget"}) {
        const QString text = find(QString::fromLatin1(name))->property("text").toString();
        EXPECT_TRUE(titleCase(text)) << name << ": " << text.toStdString();
    }
    // The dialog's title is a question about the phone by its own name.
    const QString title = find(QStringLiteral("forgetDialog"))->property("title").toString();
    // The phone's name and the question mark are cut off before the check. "Forget " is left,
    // because a name given by the user may be in lower case.
    EXPECT_TRUE(titleCase(title.left(title.size() - phone.phone().name.size() - 1)))
        << title.toStdString();
    // The check itself tells the two apart.
    EXPECT_FALSE(titleCase(QStringLiteral("Show downloads")));
    EXPECT_TRUE(titleCase(QStringLiteral("Send to the Phone")));
}

TEST_F(BrowserViewTest, MoreMenuForgetsThePhone) {
    FakePhone phone;
    pairThroughWindow(phone);
    // Without this the last check, that nothing is remembered any more, would also pass if pairing
    // had remembered nothing.
    ASSERT_TRUE(PhoneIdentities::remembered(QStringLiteral("p1")));
    ASSERT_TRUE(click(QStringLiteral("moreButton")));
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("forgetPhone")); }));
    EXPECT_EQ(find(QStringLiteral("forgetPhone"))->property("text"), "Forget This Phone");

    // It asks first; Cancel has the focus, and it and Escape keep the pairing.
    for (const bool escape : {false, true}) {
        // Each pass starts with the More menu open and opens it again at its end, so the menu is
        // ready for the next pass and for the final confirmation after the loop.
        ASSERT_TRUE(click(QStringLiteral("forgetPhone")));
        ASSERT_TRUE(waitUntil([&] {
            const QQuickItem* cancel = item(QStringLiteral("cancelForget"));
            return cancel != nullptr && cancel->hasActiveFocus();
        }));
        EXPECT_EQ(find(QStringLiteral("forgetDialog"))->property("title"),
                  "Forget " + phone.phone().name + "?");
        EXPECT_EQ(find(QStringLiteral("confirmForget"))->property("text"), "Forget");
        EXPECT_TRUE(find(QStringLiteral("forgetExplanation"))
                        ->property("text")
                        .toString()
                        .contains(QStringLiteral("code")));
        if (escape)
            key(Qt::Key_Escape);
        else
            ASSERT_TRUE(click(QStringLiteral("cancelForget")));
        // The dialog has to be gone before the menu is clicked again, and the pairing is read
        // after that, so a late effect of closing it would show.
        ASSERT_TRUE(waitUntil([&] { return !isShown(QStringLiteral("forgetDialog")); }));
        EXPECT_TRUE(model->session()->paired());
        EXPECT_TRUE(PhoneIdentities::remembered(QStringLiteral("p1")));
        ASSERT_TRUE(click(QStringLiteral("moreButton")));
        ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("forgetPhone")); }));
    }
    ASSERT_TRUE(click(QStringLiteral("forgetPhone")));
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("confirmForget")); }));
    ASSERT_TRUE(click(QStringLiteral("confirmForget")));
    ASSERT_TRUE(waitUntil([&] { return contentName() == "pairView"; }));
    EXPECT_FALSE(model->session()->paired());
    // Forgetting removes the pairing and the remembered identity, not the selection: the phone is
    // still advertised and can be paired again straight away.
    EXPECT_EQ(model->session()->selected(), phone.phone());
    EXPECT_FALSE(PhoneIdentities::remembered(QStringLiteral("p1")));
    EXPECT_EQ(code(), "");
}

// The SMS tab hides messages in the footer, and it remains the chosen tab after the phone is
// forgotten. The pairing view must show its errors even so.
TEST_F(BrowserViewTest, PairingErrorsShowAfterForgettingThePhoneFromTheSmsTab) {
    FakePhone phone;
    pairThroughWindow(phone);
    ASSERT_TRUE(click(QStringLiteral("sectionPicker.SMS")));
    ASSERT_TRUE(waitUntil([&] { return contentName() == "smsView"; }));
    ASSERT_TRUE(click(QStringLiteral("moreButton")));
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("forgetPhone")); }));
    ASSERT_TRUE(click(QStringLiteral("forgetPhone")));
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("confirmForget")); }));
    ASSERT_TRUE(click(QStringLiteral("confirmForget")));
    ASSERT_TRUE(waitUntil([&] { return contentName() == "pairView"; }));

    // The phone's code may itself be 000000, so the wrong one is picked by comparison. The other
    // pairing-error test does the same.
    const QString wrong = phone.code == "000000" ? "111111" : "000000";
    typeInto(QStringLiteral("codeField"), wrong);
    ASSERT_TRUE(click(QStringLiteral("connectButton")));
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    ASSERT_EQ(model->session()->message(), "Wrong code. Check the code on your phone.");
    settle();
    EXPECT_EQ(footerText(), "Wrong code. Check the code on your phone.");
    EXPECT_EQ(footerColor().rgba(), themeColor("warning").rgba());
}

// Leads one changed identity through all its stages: refused on sight, dialog cancelled twice,
// trust confirmed, then paired. What is remembered and how often the phone is contacted are
// checked along the way, because neither may change before the user has agreed.
TEST_F(BrowserViewTest, AChangedIdentityIsRefusedAtOnceAndOfferedForTrust) {
    const QString refused =
        QStringLiteral("This phone\u2019s identity changed. Refusing the connection.");
    FakePhone phone;
    pairThroughWindow(phone);
    const QString old = phone.phone().fingerprint;

    // Back with another identity: said first, with no old digits and no Connect to press.
    FakePhone reinstalled(true);
    // The second fake phone has the same id but another fingerprint, as after a reinstallation, so
    // its advertisement replaces the paired phone.
    const QString fresh = reinstalled.phone().fingerprint;
    advertise(reinstalled.phone());
    ASSERT_EQ(contentName(), "pairView");
    settle();
    EXPECT_EQ(model->session()->message(), refused);
    EXPECT_EQ(footerText(), refused);
    ASSERT_TRUE(isShown(QStringLiteral("codeErrorLabel")));
    EXPECT_EQ(find(QStringLiteral("codeErrorLabel"))->property("text"), refused);
    EXPECT_TRUE(isShown(QStringLiteral("trustIdentityButton")));
    EXPECT_EQ(find(QStringLiteral("trustIdentityButton"))->property("text"),
              QStringLiteral("Trust New Identity\u2026"));
    EXPECT_EQ(fieldText(), "");
    typeInto(QStringLiteral("codeField"), reinstalled.code);
    // The code is complete, so its length is not what disables Connect; the refusal is.
    EXPECT_FALSE(isEnabled(QStringLiteral("connectButton")));
    key(Qt::Key_Return); // in the field: pairs with what was typed, which the model refuses
    EXPECT_EQ(model->session()->message(), refused);

    QObject* dialog = find(QStringLiteral("trustIdentityDialog"));
    ASSERT_NE(dialog, nullptr);
    // Waits for `opened`, which a Qt popup sets after its opening transition. Clicking a button
    // while the dialog is still moving could miss it.
    const auto open = [&] {
        return click(QStringLiteral("trustIdentityButton")) &&
               waitUntil([&] { return dialog->property("opened").toBool(); });
    };
    // Uses `visible` and not `opened`, because it stays true until the closing transition is over.
    // The next click must not land on a dialog that is still there.
    const auto closed = [&] {
        return waitUntil([&] { return !dialog->property("visible").toBool(); });
    };

    // Both identities for the user to compare: the last 16 digits, four at a time, so that a
    // look-alike costs 2^64 tries.
    const auto compared = [](const QString& fingerprint) {
        // Positions 48 to 63 are the last sixteen of 64 digits. They are cut out by hand, so the
        // dialog is checked without calling the code that formats its text.
        return u"\u2026"_qs + fingerprint.mid(48, 4) + u' ' + fingerprint.mid(52, 4) + u' ' +
               fingerprint.mid(56, 4) + u' ' + fingerprint.mid(60, 4);
    };
    ASSERT_TRUE(open());
    EXPECT_EQ(find(QStringLiteral("rememberedIdentityLabel"))->property("text"),
              "Remembered identity: " + compared(old));
    EXPECT_EQ(find(QStringLiteral("newIdentityLabel"))->property("text"),
              "New identity: " + compared(fresh));
    // The safe choice has the focus.
    ASSERT_TRUE(waitUntil(
        [&] { return window->activeFocusItem() == item(QStringLiteral("cancelTrustButton")); }));

    // Cancel, and Escape, change nothing: still refused, still offered, still no contact.
    ASSERT_TRUE(click(QStringLiteral("cancelTrustButton")));
    ASSERT_TRUE(closed());
    ASSERT_TRUE(open());
    key(Qt::Key_Escape);
    ASSERT_TRUE(closed());
    EXPECT_EQ(model->session()->message(), refused);
    EXPECT_TRUE(isShown(QStringLiteral("trustIdentityButton")));
    EXPECT_FALSE(isEnabled(QStringLiteral("connectButton")));
    // No request has reached the new phone so far, not even from the Return pressed with a full
    // code.
    EXPECT_EQ(reinstalled.server().requestCount(), 0);
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1")), old);

    // Confirming with no code takes the offer away and lets the next pairing through.
    typeInto(QStringLiteral("codeField"), QString(reinstalled.code.size(), u'\b'));
    // The field has to be empty for this part. With a code in it, confirming would pair at once,
    // as the next test shows.
    ASSERT_EQ(fieldText(), "");
    ASSERT_TRUE(open());
    ASSERT_TRUE(click(QStringLiteral("confirmTrustButton")));
    ASSERT_TRUE(closed());
    EXPECT_TRUE(model->session()->message().isEmpty());
    EXPECT_FALSE(isShown(QStringLiteral("trustIdentityButton")));
    // Trusting lifts the refusal but does not replace what is remembered. That happens when the
    // pairing succeeds, so a trust that is never followed by a pairing leaves the old identity in
    // place.
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1")), old);
    EXPECT_EQ(reinstalled.server().requestCount(), 0);
    typeInto(QStringLiteral("codeField"), reinstalled.code);
    ASSERT_TRUE(click(QStringLiteral("connectButton")));
    ASSERT_TRUE(waitUntil([&] { return model->session()->paired() && !model->session()->busy(); }));
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1")), fresh);
}

TEST_F(BrowserViewTest, PairingGoesOnOnceTheNewIdentityIsTrusted) {
    FakePhone phone;
    pairThroughWindow(phone);
    FakePhone reinstalled(true);
    advertise(reinstalled.phone());
    ASSERT_EQ(contentName(), "pairView");
    // The code the phone shows now, typed while the user decides.
    typeInto(QStringLiteral("codeField"), reinstalled.code);
    ASSERT_TRUE(click(QStringLiteral("trustIdentityButton")));
    QObject* dialog = find(QStringLiteral("trustIdentityDialog"));
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    ASSERT_TRUE(click(QStringLiteral("confirmTrustButton")));

    // No second press: the trust pairs with the code.
    ASSERT_TRUE(waitUntil([&] { return model->session()->paired() && !model->session()->busy(); }));
    // Confirming the dialog sends the one request. A second would mean that the trust and the
    // field had both started a pairing.
    EXPECT_EQ(reinstalled.count(QStringLiteral("/v1/pair")), 1);
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1")), reinstalled.phone().fingerprint);
}

TEST_F(BrowserViewTest, TrustDialogClosesWhenItsRefusalGoes) {
    FakePhone phone;
    pairThroughWindow(phone);
    FakePhone reinstalled(true);
    advertise(reinstalled.phone());
    ASSERT_TRUE(click(QStringLiteral("trustIdentityButton")));
    QObject* dialog = find(QStringLiteral("trustIdentityDialog"));
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));

    // The phone restarts once more while the user compares: the offer and its dialog go.
    Phone again = reinstalled.phone();
    // Same id and fingerprint, another port: enough for a new selection, so the trust offered for
    // the former one no longer applies.
    again.port += 1;
    advertise(again);
    EXPECT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    // The new selection is refused anew, and its offer is its own.
    EXPECT_EQ(model->session()->selected(), again);
    EXPECT_TRUE(model->session()->identityRefused());
    // The dialog closed without an answer, and that must not count as consent.
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1")), phone.phone().fingerprint);
}

// Two devices announce one id with different fingerprints and nothing is remembered, so neither
// can be preferred. The window has to warn, and a correct code must not lead to a connection with
// either.
TEST_F(BrowserViewTest, TheWindowSaysWhenAnotherDeviceClaimsThePhone) {
    FakePhone phone;
    FakePhone impostor(true);
    advertise(phone.phone());
    ASSERT_EQ(contentName(), "pairView");
    EXPECT_FALSE(isShown(QStringLiteral("claimWarningLabel")));
    // The signal is declared in QML and has no C++ member to point to, hence the string form. The
    // spy is set up before the second device appears, so it cannot miss the announcement.
    QSignalSpy said(find(QStringLiteral("claimWarningAnnouncement")), SIGNAL(said(QString)));

    // The service name differs while the id stays p1, so both announcements are live side by side.
    advertise(impostor.phone(), QStringLiteral("Orrila p1 (2)"));
    settle();
    ASSERT_TRUE(isShown(QStringLiteral("claimWarningLabel")));
    const QString warning = find(QStringLiteral("claimWarningLabel"))->property("text").toString();
    EXPECT_TRUE(
        warning.startsWith(QStringLiteral("Two devices on this network claim to be this phone")))
        << warning.toStdString();
    // Said to a screen reader as it appears.
    ASSERT_TRUE(waitUntil([&] { return said.count() == 1; }));
    EXPECT_EQ(said.at(0).at(0).toString(), warning);
    typeInto(QStringLiteral("codeField"), phone.code);
    ASSERT_TRUE(click(QStringLiteral("connectButton")));
    EXPECT_FALSE(model->session()->busy());
    EXPECT_FALSE(isShown(QStringLiteral("trustIdentityButton")));
    // Counts accepted connections, not requests, so a connection opened and dropped before a
    // request was sent would show as well.
    EXPECT_EQ(impostor.server().acceptedConnections(), 0);
    EXPECT_EQ(phone.server().acceptedConnections(), 0);

    // The impostor leaves, the phone announces anew: nothing is claimed twice any more.
    withdraw(QStringLiteral("p1"), QStringLiteral("Orrila p1 (2)"));
    // The real phone has to leave too. Its claim was marked as contested while the rival was live,
    // and a lone contested claim still draws a warning unless its identity is remembered.
    withdraw(QStringLiteral("p1"));
    advertise(phone.phone());
    settle();
    EXPECT_FALSE(isShown(QStringLiteral("claimWarningLabel")));
}

// One error reaches the user in several ways: the label, the frame around the field, the footer
// and a screen reader. The test checks that they agree and that the reader hears it once.
TEST_F(BrowserViewTest, APairingErrorIsSaidRightUnderTheFieldInItsErrorState) {
    const QString wrongCode = QStringLiteral("Wrong code. Check the code on your phone.");
    FakePhone phone;
    advertise(phone.phone());
    ASSERT_EQ(contentName(), "pairView");
    QObject* announcement = find(QStringLiteral("codeErrorAnnouncement"));
    ASSERT_NE(announcement, nullptr);
    QSignalSpy said(announcement, SIGNAL(said(QString)));
    EXPECT_FALSE(isShown(QStringLiteral("codeErrorLabel")));
    EXPECT_FALSE(isShown(QStringLiteral("codeFieldErrorFrame")));

    typeInto(QStringLiteral("codeField"), phone.code == "000000" ? "111111" : "000000");
    ASSERT_TRUE(click(QStringLiteral("connectButton")));
    ASSERT_TRUE(waitUntil([&] { return model->session()->message() == wrongCode; }));
    settle();

    // The text, in the error colour, right under the field and across it.
    QQuickItem* field = item(QStringLiteral("codeField"));
    QQuickItem* error = item(QStringLiteral("codeErrorLabel"));
    ASSERT_TRUE(isShown(QStringLiteral("codeErrorLabel")));
    EXPECT_EQ(error->property("text"), wrongCode);
    EXPECT_EQ(error->property("color").value<QColor>().rgba(), themeColor("error").rgba());
    // Both rectangles are mapped to the scene, so they can be compared whatever parents the two
    // items have.
    const QRectF fieldRect = field->mapRectToScene(field->boundingRect());
    const QRectF errorRect = error->mapRectToScene(error->boundingRect());
    EXPECT_GE(errorRect.top(), fieldRect.bottom());
    // At most 24 pixels of gap, so the text is read as part of the field. The two checks that
    // follow ask for a horizontal overlap, not for equal edges.
    EXPECT_LE(errorRect.top() - fieldRect.bottom(), 24.0);
    EXPECT_LT(errorRect.left(), fieldRect.right());
    EXPECT_GT(errorRect.right(), fieldRect.left());
    // The field itself is in its error state, and says so to a screen reader.
    ASSERT_TRUE(isShown(QStringLiteral("codeFieldErrorFrame")));
    // `QObject::property` does not resolve a dotted name such as "border.color"; QQmlProperty
    // does.
    EXPECT_EQ(QQmlProperty::read(find(QStringLiteral("codeFieldErrorFrame")), "border.color")
                  .value<QColor>()
                  .rgba(),
              themeColor("error").rgba());
    ASSERT_TRUE(waitUntil([&] { return said.count() == 1; }));
    EXPECT_EQ(said.at(0).at(0).toString(), wrongCode);
    // The footer still says it, without saying it twice to the reader.
    EXPECT_EQ(footerText(), wrongCode);
    // The announcement's text is empty while the footer shows the error, so the field's
    // announcement is the one that speaks.
    EXPECT_EQ(find(QStringLiteral("footerAnnouncement"))->property("text"), QString());

    // Typing is the answer: the error goes.
    typeInto(QStringLiteral("codeField"), QStringLiteral("\b"));
    settle();
    EXPECT_FALSE(isShown(QStringLiteral("codeErrorLabel")));
    EXPECT_FALSE(isShown(QStringLiteral("codeFieldErrorFrame")));
    // Editing clears the message in the model itself, not just the label, so the footer loses it
    // as well.
    EXPECT_TRUE(model->session()->message().isEmpty());
}

TEST_F(BrowserViewTest, AFailedConnectionIsSaidInWordsWithTheTechnicalTextAsDetails) {
    const QString lost = QStringLiteral("The connection to your phone was lost. Keep Orrila open "
                                        "on your phone and on the same Wi-Fi, then try again.");
    FakePhone phone;
    // The phone goes while it answers: the reply stops short.
    TestResponse cut{200, QByteArrayLiteral("{\"token\":\"token-1\"}")};
    // The body has 19 characters and 11 of them are sent. The 8 that are missing are the number in
    // libcurl's text at the end of this test.
    cut.truncateBy = 8;
    phone.replyWith(QStringLiteral("/v1/pair"), cut);
    advertise(phone.phone());
    typeInto(QStringLiteral("codeField"), phone.code);
    ASSERT_TRUE(click(QStringLiteral("connectButton")));
    ASSERT_TRUE(waitUntil([&] { return !model->session()->message().isEmpty(); }));
    settle();

    ASSERT_TRUE(isShown(QStringLiteral("codeErrorLabel")));
    EXPECT_EQ(find(QStringLiteral("codeErrorLabel"))->property("text"), lost);
    EXPECT_EQ(footerText(), lost);
    // libcurl's text only behind Details.
    ASSERT_TRUE(click(QStringLiteral("codeErrorDetails")));
    QObject* details = find(QStringLiteral("codeErrorDetails.text"));
    ASSERT_TRUE(waitUntil([&] { return details->property("visible").toBool(); }));
    // The beginning is enough: it holds the number that this test controls, and the rest of the
    // wording is libcurl's.
    EXPECT_TRUE(details->property("text").toString().startsWith(u"transfer closed with 8 bytes"))
        << details->property("text").toString().toStdString();
}

TEST_F(BrowserViewTest, APhoneThatGoesIsSaidInThePairingViewWithTheDoctorAtHand) {
    FakePhone phone;
    // Kept so that exactly the same phone can be advertised again at the end. A change in it could
    // count as a new selection.
    const Phone advertised = phone.phone();
    advertise(advertised);
    ASSERT_EQ(contentName(), "pairView");
    typeInto(QStringLiteral("codeField"), phone.code);
    EXPECT_FALSE(isShown(QStringLiteral("phoneGoneLabel")));

    withdraw(advertised.id);
    settle();
    // The selection stays, and the view says what happened and what to do.
    EXPECT_EQ(model->session()->selected(), advertised);
    ASSERT_TRUE(isShown(QStringLiteral("phoneGoneLabel")));
    EXPECT_EQ(find(QStringLiteral("phoneGoneLabel"))->property("text"),
              ViewRules::phoneText(advertised.name) + QStringLiteral(" is not reachable."));
    EXPECT_TRUE(find(QStringLiteral("phoneGoneAdvice"))
                    ->property("text")
                    .toString()
                    .startsWith(u"Open Orrila on your phone and keep it on the same Wi-Fi"));
    // No Connect to nowhere, and the doctor one click away.
    EXPECT_FALSE(isShown(QStringLiteral("connectButton")));
    EXPECT_FALSE(isShown(QStringLiteral("codeField")));
    EXPECT_TRUE(isEnabled(QStringLiteral("doctorButton")));
    // The full code is still stored although its field is hidden, so Return would have something
    // to send. Nothing may come of it while the phone is away.
    key(Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->session()->busy());
    EXPECT_EQ(phone.server().acceptedConnections(), 0);

    // Back: the form is back, with what was typed.
    advertise(advertised);
    settle();
    EXPECT_FALSE(isShown(QStringLiteral("phoneGoneLabel")));
    EXPECT_TRUE(isEnabled(QStringLiteral("connectButton")));
    EXPECT_EQ(fieldText(), phone.code);
}

TEST_F(BrowserViewTest, ALookAlikeIdentityOffersNothingToTrust) {
    FakePhone impostor(true);
    // Neither this phone nor the remembered identity has been paired here; the remembered one is
    // written directly, before the advertisement, so it is in place when the phone is judged.
    const Phone advertised = impostor.phone();
    // Remembered: another identity ending in the same eight digits, as a ground one would.
    PhoneIdentities::remember(advertised.id, QString(56, u'0') + advertised.fingerprint.right(8));
    advertise(advertised);
    ASSERT_EQ(contentName(), "pairView");
    typeInto(QStringLiteral("codeField"), impostor.code);
    ASSERT_TRUE(click(QStringLiteral("connectButton")));
    settle();
    EXPECT_EQ(footerText(),
              QStringLiteral("Another device is imitating this phone\u2019s identity. "
                             "Refusing the connection."));
    // Unlike a plainly changed identity, this one cannot be trusted by the user, to whom both
    // would show the same eight digits in the pairing view.
    EXPECT_FALSE(isShown(QStringLiteral("trustIdentityButton")));
    EXPECT_EQ(impostor.server().acceptedConnections(), 0);
}

TEST_F(BrowserViewTest, PhoneMenuKeepsItsWholeNameInANarrowWindow) {
    FakePhone phone;
    Phone den = phone.phone();
    den.name = QStringLiteral("Living room tablet");
    // Long enough that name, caption and controls cannot all fit into the smallest window, so the
    // layout has to take room from one of them.
    den.model = QStringLiteral("Tab 7 Ultra Enterprise Edition, second series");
    model->select(den);
    model->session()->pair(phone.code);
    ASSERT_TRUE(waitUntil([&] { return model->session()->paired() && !model->session()->busy(); }));
    ASSERT_EQ(find(QStringLiteral("phoneMenuButton"))->property("text"), den.name);
    window->resize(window->minimumSize());
    settle();
    const QQuickItem* button = item(QStringLiteral("phoneMenuButton"));
    // A button at least as wide as its implicit width has room for its whole label, so the name is
    // not cut.
    EXPECT_GE(button->width(), button->implicitWidth());
    EXPECT_EQ(item(QStringLiteral("sectionPicker"))->width(), 240);
    // The caption gives way instead, and the controls on the right stay inside the window.
    const QQuickItem* more = item(QStringLiteral("moreButton"));
    // The right edge may reach 20 pixels short of the window's edge, with half a pixel allowed for
    // rounding: 580.5 at the minimum width of 600.
    EXPECT_LE(more->mapToScene(QPointF(more->width(), 0)).x(), window->width() - 20 + 0.5);
}

TEST_F(BrowserViewTest, QuittingShutsTheModelDownOnce) {
    FakePhone phone;
    ASSERT_TRUE(pairWith(phone));
    // Ties the model's shutdown to the end of the application. Both runs of the event loop below
    // go through this one call.
    shutDownOnQuit(*QCoreApplication::instance(), *model);
    phone.hold(QStringLiteral("/v1/media"));
    model->media()->refresh();
    ASSERT_TRUE(phone.waitForHeld());
    // Earlier steps may have stopped the backend already, so the checks compare with this count
    // and not with zero.
    const int stops = backend->stops;

    // The event loop ending is the application quitting: the running page load is cancelled.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(backend->stops, stops + 1);
    // The phone still holds its answer, so the load can end here by being cancelled and in no
    // other way.
    EXPECT_TRUE(waitUntil([&] { return !model->session()->busy(); }));

    // Ending the loop again makes the application quit a second time, and the count must not rise:
    // the shutdown has to bear being asked for twice.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(backend->stops, stops + 1);
    phone.release();
}

// Separates moving from choosing: the arrows change the focused segment, Space changes the
// selection. Tab treats a picker as one stop and enters it at the chosen segment, wherever the
// focus was before.
TEST_F(BrowserViewTest, SegmentedPickersWorkFromTheKeyboard) {
    FakePhone phone;
    ASSERT_TRUE(pairWith(phone));
    const auto focused = [&] {
        const QQuickItem* item = window->activeFocusItem();
        return item ? item->objectName() : QString();
    };
    item(QStringLiteral("filterPicker.All"))->forceActiveFocus(Qt::TabFocusReason);
    // The arrows move between segments without leaving the picker; Space picks.
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "filterPicker.Photos");
    EXPECT_EQ(view()->property("filter").toInt(), 0);
    // The focus is on Photos, so the first of these two presses reaches Videos and the second has
    // nowhere to go. It stays there and does not wrap round to All.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "filterPicker.Videos");
    key(Qt::Key_Space);
    EXPECT_EQ(view()->property("filter").toInt(), 2);
    key(Qt::Key_Left);
    EXPECT_EQ(focused(), "filterPicker.Photos");
    EXPECT_EQ(view()->property("filter").toInt(), 2);

    // Tab stops once in each picker, on the chosen segment.
    item(QStringLiteral("phoneMenuButton"))->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "sectionPicker.Photos");
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "refreshButton");
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "filterPicker.Videos");
    key(Qt::Key_Backtab);
    key(Qt::Key_Backtab);
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "sectionPicker.Photos");
    // The first segment is the end on this side, so Left neither wraps round nor leaves the
    // picker.
    key(Qt::Key_Left);
    EXPECT_EQ(focused(), "sectionPicker.Photos");
    key(Qt::Key_Right);
    key(Qt::Key_Space);
    EXPECT_EQ(view()->property("tab").toInt(), int(BrowserTab::sms));
    EXPECT_EQ(contentName(), "smsView");
}

// The search never ends, so the indicator turns only for a while each time the window is shown;
// then a still line says the same and the window draws nothing more.
TEST_F(BrowserViewTest, TheSearchingStateSettlesAndDrawsNothing) {
    // Starts while the indicator is still turning. The waits that follow let it give way to the
    // line of text by itself.
    ASSERT_TRUE(isShown(QStringLiteral("searchingProgress")));
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("searchingText")); }));
    EXPECT_FALSE(isShown(QStringLiteral("searchingProgress")));
    EXPECT_EQ(find(QStringLiteral("searchingText"))->property("text").toString(),
              QStringLiteral(u"Looking for phones\u2026"));
    int frames = 0;
    const QMetaObject::Connection counting =
        QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    // The frame that showed the line may still be on its way.
    QTest::qWait(300);
    // Counting starts afresh after the short wait, so the frames that brought the line up are not
    // held against the still window.
    frames = 0;
    QTest::qWait(1000);
    // The lambda refers to a local variable, so it has to be disconnected before the test returns,
    // as the window may still draw after that.
    QObject::disconnect(counting);
    EXPECT_EQ(frames, 0);

    window->showMinimized();
    QTest::qWait(100);
    // Showing the window again starts the indicator anew, and the text has to make way for it.
    window->showNormal();
    EXPECT_TRUE(waitUntil([&] { return isShown(QStringLiteral("searchingProgress")); }));
    EXPECT_FALSE(isShown(QStringLiteral("searchingText")));
}

// The searching indicator steps only while its steps are drawn: a minimized or hidden window
// leaves it still, and it turns again once the window is shown.
TEST_F(BrowserViewTest, TheSearchingIndicatorStandsStillWhileTheWindowIsNotDrawn) {
    const auto* spokes =
        find(QStringLiteral("searchingProgress"))->property("contentItem").value<QObject*>();
    ASSERT_TRUE(spokes);
    const auto lit = [&] { return spokes->property("lit").toInt(); };
    // Takes the current step as its starting point and waits for a different one, so it works
    // wherever the indicator happens to be.
    const auto turns = [&] {
        const int from = lit();
        return waitUntil([&] { return lit() != from; });
    };
    // The indicator has to be seen turning first. One that had already stopped would pass the
    // standstill checks below for the wrong reason.
    ASSERT_TRUE(turns());
    // Minimizing and hiding are separate ways for a window not to be drawn, so each gets a full
    // pass of stopping and starting again.
    for (const auto& leave : {std::function<void()>([&] { window->showMinimized(); }),
                              std::function<void()>([&] { window->hide(); })}) {
        leave();
        QTest::qWait(300); // a step already on its way may still land
        const int still = lit();
        QTest::qWait(500);
        EXPECT_EQ(lit(), still);
        window->showNormal();
        EXPECT_TRUE(turns());
    }
}
