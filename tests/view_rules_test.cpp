/*
 * Checks the pure functions of ViewRules against tables of inputs and expected results, then draws
 * every symbol through SymbolImageProvider. The tables pass in all the state a rule needs, so no
 * model or window is built. A loop runs each row and prints its inputs on failure, and since the
 * loops use EXPECT, one bad row does not hide the next. ASSERT stops a test where a later check
 * would mean nothing without it. The two footer tests share FooterState, footerOf and the expected
 * texts.
 */
#include "ui/IconNames.h"
#include "ui/SymbolImageProvider.h"
#include "ui/ViewRules.h"

#include <QIcon>
#include <QImage>
#include <QTextDocument>
#include <gtest/gtest.h>

using BrowserTab = ViewRules::BrowserTab;
using Content = ViewRules::Content;
using RefreshAction = ViewRules::RefreshAction;

namespace {

// The model's state as the footer sees it.
struct FooterState {
    BrowserTab tab = BrowserTab::photos;
    bool paired = false;
    QString message;
    QString dragMessage;
    QString mode;
    // The table rows fill this struct by position, so the order of the members matters. This one
    // comes last with a default, so a row that gives five values or fewer leaves the watch off.
    bool watching = false;
};

// Passes the members in the order footerText takes them, where the watch flag is third rather than
// last.
QString footerOf(const FooterState& state) {
    return ViewRules::footerText(state.tab, state.paired, state.watching, state.message,
                                 state.dragMessage, state.mode);
}

// A sample of a pending message. The rule hands back the text it was given, so the same constant
// serves as input and as expected result; so does the drag hint below.
const QString unavailable =
    QStringLiteral("Phone unavailable. Open Orrila on your phone to reconnect.");
const QString dragHint = QStringLiteral("Downloading original. Keep holding to drag.");
// From here on the texts are ones the rules produce themselves. They are spelled out in full, so a
// change of wording there has to be repeated here.
const QString idle = QStringLiteral(u"Same Wi-Fi · no cloud · no syncing");
const QString photosText =
    QStringLiteral(u"Drag originals to the file manager or another app · Downloads/Orrila");
const QString smsText = QStringLiteral(
    u"Encrypted · Refresh for new SMS · not saved to disk · clipboard stays on this computer");
const QString clipboardText =
    QStringLiteral(u"Encrypted · text only, up to 64 KiB · no history or automatic syncing");

} // namespace

// Selection is decided first, then pairing, and the tab counts only when both hold: selected but
// unpaired gives the pairing view for the SMS tab as much as for photos.
TEST(ViewRules, ContentFollowsSelectionPairingAndTab) {
    struct Case {
        bool selected;
        bool paired;
        BrowserTab tab;
        Content expected;
    };
    const Case cases[] = {
        {false, false, BrowserTab::photos, Content::emptyState},
        {false, false, BrowserTab::clipboard, Content::emptyState},
        // A selection is what leaves the empty state, even if a stale paired flag said otherwise.
        {false, true, BrowserTab::sms, Content::emptyState},
        {true, false, BrowserTab::photos, Content::pairView},
        {true, false, BrowserTab::sms, Content::pairView},
        {true, true, BrowserTab::clipboard, Content::clipboardTab},
        {true, true, BrowserTab::sms, Content::smsTab},
        {true, true, BrowserTab::photos, Content::photosTab},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ViewRules::content(c.selected, c.paired, c.tab), c.expected)
            << c.selected << c.paired << int(c.tab);
}

// The order is drag hint, message, idle text, tab text. With the SMS tab, unpaired and a message
// pending, the hint is passed over because the tab is not photos, the message because the tab is
// SMS, and the missing pairing then gives the idle text.
TEST(ViewRules, FooterTextTakesTheFirstRuleThatApplies) {
    struct Case {
        FooterState state;
        QString expected;
    };
    // An empty pair of braces in a text position is an empty string, meaning no message, hint or
    // mode. Of the two modes only "light" adds to the text, and only on the paired photos tab.
    const Case cases[] = {
        // Drag hint, only on the photos tab, before a pending message.
        {{BrowserTab::photos, true, unavailable, dragHint, "fast"}, dragHint},
        {{BrowserTab::photos, false, {}, dragHint, {}}, dragHint},
        {{BrowserTab::clipboard, true, {}, dragHint, {}}, clipboardText},
        {{BrowserTab::clipboard, true, unavailable, dragHint, {}}, unavailable},
        {{BrowserTab::sms, true, {}, dragHint, {}}, smsText},
        // The message, everywhere but the SMS tab, paired or not.
        {{BrowserTab::photos, true, unavailable, {}, "light"}, unavailable},
        {{BrowserTab::clipboard, false, unavailable, {}, {}}, unavailable},
        {{BrowserTab::photos, false, unavailable, {}, {}}, unavailable},
        {{BrowserTab::sms, true, unavailable, {}, {}}, smsText},
        // Unpaired with the SMS tab remembered: the idle text, not the message.
        {{BrowserTab::sms, false, unavailable, {}, {}}, idle},
        // The tabs' own texts; the SMS tab's says when the watch for codes is on.
        {{BrowserTab::sms, true, {}, {}, {}, true},
         u"Encrypted · Watching for codes while this window is open · not saved to disk"_qs},
        {{BrowserTab::photos, true, {}, {}, {}, true}, photosText},
        {{BrowserTab::sms, false, {}, {}, {}, true}, idle},
        {{BrowserTab::clipboard, true, {}, {}, {}}, clipboardText},
        {{BrowserTab::sms, true, {}, {}, "light"}, smsText},
        {{BrowserTab::photos, true, {}, {}, {}}, photosText},
        {{BrowserTab::photos, true, {}, {}, "fast"}, photosText},
        {{BrowserTab::photos, true, {}, {}, "light"},
         photosText + QStringLiteral(u" · Light mode")},
        // Not paired, including no phone.
        {{BrowserTab::photos, false, {}, {}, "light"}, idle},
        {{BrowserTab::clipboard, false, {}, {}, {}}, idle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(footerOf(c.state), c.expected)
            << int(c.state.tab) << c.state.paired << c.state.message.toStdString() << " / "
            << c.state.dragMessage.toStdString() << " / " << c.state.mode.toStdString();
}

TEST(ViewRules, FooterToneFollowsTheMessageOutsideTheSmsTab) {
    EXPECT_TRUE(ViewRules::footerWarns(BrowserTab::photos, unavailable));
    EXPECT_TRUE(ViewRules::footerWarns(BrowserTab::clipboard, unavailable));
    EXPECT_FALSE(ViewRules::footerWarns(BrowserTab::sms, unavailable));
    EXPECT_FALSE(ViewRules::footerWarns(BrowserTab::photos, {}));
    // A drag hint shown over a pending message is orange; without a message it is not.
    EXPECT_EQ(footerOf({BrowserTab::photos, true, unavailable, dragHint, {}}), dragHint);
    // The tone is worked out from the tab and the message alone. The drag hint is no argument
    // here, so it can replace the text without changing the tone.
    EXPECT_TRUE(ViewRules::footerWarns(BrowserTab::photos, unavailable));
    EXPECT_FALSE(ViewRules::footerWarns(BrowserTab::photos, QString()));
}

TEST(ViewRules, RefreshActsOnTheShownTabAndFollowsItsOwnFlag) {
    EXPECT_EQ(ViewRules::refreshAction(BrowserTab::photos), RefreshAction::refreshMedia);
    EXPECT_EQ(ViewRules::refreshAction(BrowserTab::sms), RefreshAction::refreshSms);
    EXPECT_EQ(ViewRules::refreshAction(BrowserTab::clipboard), RefreshAction::receiveClipboard);

    struct Case {
        BrowserTab tab;
        bool busy, smsBusy, clipboardBusy;
        bool expected;
    };
    // Each tab has a row with its own flag clear and both others set, which must stay enabled, and
    // a row with only its own flag set, which must not. A rule that joined the flags would fail
    // the first kind.
    const Case cases[] = {
        {BrowserTab::photos, false, false, false, true},
        {BrowserTab::photos, true, false, false, false},
        {BrowserTab::photos, false, true, true, true},
        {BrowserTab::sms, true, false, true, true},
        {BrowserTab::sms, false, true, false, false},
        {BrowserTab::clipboard, true, true, false, true},
        {BrowserTab::clipboard, false, false, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ViewRules::refreshEnabled(c.tab, c.busy, c.smsBusy, c.clipboardBusy), c.expected)
            << int(c.tab) << c.busy << c.smsBusy << c.clipboardBusy;
}

TEST(ViewRules, ConnectNeedsSixCharactersAndNoRunningWork) {
    EXPECT_TRUE(ViewRules::connectEnabled(QStringLiteral("123456"), false));
    EXPECT_FALSE(ViewRules::connectEnabled(QStringLiteral("123456"), true));
    EXPECT_FALSE(ViewRules::connectEnabled(QStringLiteral("12345"), false));
    EXPECT_FALSE(ViewRules::connectEnabled(QString(), false));
    // Characters, not code units: six digits outside the BMP are six characters.
    const QString mathDigits = QString::fromUcs4(U"\U0001D7CE\U0001D7CF\U0001D7D0\U0001D7D1"
                                                 U"\U0001D7D2\U0001D7D3");
    // Each of these digits takes a surrogate pair, so six characters are 12 code units. This
    // confirms the sample really tells the two ways of counting apart before it is used.
    ASSERT_EQ(mathDigits.size(), 12);
    EXPECT_TRUE(ViewRules::connectEnabled(mathDigits, false));
}

// Characters that are not numbers are dropped before the limit of six is applied: " 12-34.56 "
// loses its spaces, hyphen and point and still yields all six digits, while "1234567" loses its 7.
TEST(ViewRules, CleaningKeepsTheFirstSixNumberCharacters) {
    struct Case {
        QString typed;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("123456"), QStringLiteral("123456")},
        {QStringLiteral("123 456"), QStringLiteral("123456")},
        {QStringLiteral("1234567"), QStringLiteral("123456")},
        {QStringLiteral("12a3"), QStringLiteral("123")},
        {QStringLiteral("abc-!"), QString()},
        {QString(), QString()},
        {QStringLiteral(" 12-34.56 "), QStringLiteral("123456")},
        // Digits of other scripts, superscripts and fractions have a numeric type too.
        {QStringLiteral(u"١٢٣٤٥٦٧"), QStringLiteral(u"١٢٣٤٥٦")},
        {QStringLiteral(u"x²³"), QStringLiteral(u"²³")},
        {QStringLiteral(u"1½2"), QStringLiteral(u"1½2")},
        {QStringLiteral(u"Ⅻ①"), QStringLiteral(u"Ⅻ①")},
        {QStringLiteral(u"一二三"), QStringLiteral(u"一二三")},
        // A character is kept whole: a digit with a combining mark stays one character.
        {QStringLiteral(u"1\u03032x3"), QStringLiteral(u"1\u030323")},
        {QStringLiteral(u"1\u0303234567"), QStringLiteral(u"1\u030323456")},
        // A combining mark alone starts no number; an emoji keycap starts with a digit.
        {QStringLiteral(u"\u03031"), QStringLiteral(u"1")},
        {QStringLiteral(u"1\uFE0F\u20E32"), QStringLiteral(u"1\uFE0F\u20E32")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewRules::cleanCode(c.typed), c.expected) << c.typed.toStdString();
        // Cleaning a cleaned code changes nothing, so the field settles after one pass.
        EXPECT_EQ(ViewRules::cleanCode(c.expected), c.expected) << c.expected.toStdString();
    }
    // Seven code units but six characters, as the tilde counts with its 1.
    EXPECT_EQ(ViewRules::characterCount(QStringLiteral(u"1\u030323456")), 6);
}

TEST(ViewRules, OutsideTextNeverActsAsMarkup) {
    const QString names[] = {
        u"Desk"_qs,
        u"<img src=\"http://192.0.2.1/x.png\">Desk"_qs,
        u"<b>Desk</b> & <i>Co</i>"_qs,
        u"a < b > c"_qs,
    };
    for (const QString& name : names) {
        const QString shown = ViewRules::inertText(name);
        // Qt's own guess decides which branch a name takes, not the table. Text that Qt would show
        // as plain must come back unchanged, or its escapes would be seen by the user.
        if (!Qt::mightBeRichText(name)) {
            EXPECT_EQ(shown, name);
            continue;
        }
        EXPECT_FALSE(shown.contains(u"<img"_qs)) << name.toStdString();
        // Rendered as markup, it reads exactly as the original text.
        QTextDocument document;
        document.setHtml(shown);
        // Catches escaping too little and too much: a tag left active would vanish from the plain
        // text, and a double escape would show up as an entity.
        EXPECT_EQ(document.toPlainText(), name) << name.toStdString();
    }
}

// Of 64 characters the last eight remain. In the sample with one accent the result is nine code
// units; cutting at eight units would begin with the accent, torn from its letter.
TEST(ViewRules, IdentityShowsTheLastEightCharacters) {
    EXPECT_EQ(ViewRules::identitySuffix(QStringLiteral(
                  "00112233445566778899aabbccddeeff00112233445566778899aabb0a1b2c3d")),
              QStringLiteral("0a1b2c3d"));
    // Text shorter than eight characters is returned whole, and empty text stays empty.
    EXPECT_EQ(ViewRules::identitySuffix(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(ViewRules::identitySuffix(QString()), QString());
    // Combining marks stay with their base characters.
    EXPECT_EQ(ViewRules::identitySuffix(QStringLiteral(u"ff0a\u0301b2c3d4e")),
              QStringLiteral(u"a\u0301b2c3d4e"));
    // Nine characters of two units each become eight, or 16 units. Counting units would leave only
    // four of them.
    EXPECT_EQ(ViewRules::identitySuffix(
                  QStringLiteral(u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
                                 u"e\u0301e\u0301")),
              QStringLiteral(u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"));
}

TEST(ViewRules, SmsTimeUsesTheLocaleAndTimeZone) {
    // 2024-01-05 15:04 UTC.
    const qint64 when = 1704467040000;
    // Locale and zone are passed in, so the results do not depend on the settings of the machine
    // running the test.
    const QTimeZone utc = QTimeZone::utc();
    // Some locale data puts a narrow no-break space before PM. The expected text has it replaced,
    // so the function must return an ordinary space.
    EXPECT_EQ(ViewRules::smsTimeText(when, QLocale(QLocale::English, QLocale::UnitedStates), utc),
              QStringLiteral(u"Jan 5, 2024, 3:04\u202FPM").replace(u'\u202F', u' '))
        << ViewRules::smsTimeText(when, QLocale(QLocale::English, QLocale::UnitedStates), utc)
               .toStdString();
    // Another zone moves the date and the time.
    const QTimeZone tokyo("Asia/Tokyo");
    // The zone comes from the system's or Qt's time zone data, and without it the checks below
    // would fail for an unrelated reason.
    ASSERT_TRUE(tokyo.isValid());
    const QString german =
        ViewRules::smsTimeText(when, QLocale(QLocale::German, QLocale::Germany), tokyo);
    // Tokyo is nine hours ahead of UTC, so 15:04 on the 5th becomes 00:04 on the 6th. Only the
    // start and the end are compared, leaving the locale free in what it puts between them.
    EXPECT_TRUE(german.startsWith(QStringLiteral("6. Jan"))) << german.toStdString();
    EXPECT_TRUE(german.endsWith(QStringLiteral("00:04"))) << german.toStdString();
    // That day is a Saturday, so a long date format would show itself by the weekday.
    EXPECT_FALSE(german.contains(QStringLiteral("Samstag"))) << german.toStdString();
    // Hours and minutes, even where the locale's short time has seconds.
    const QString plain = ViewRules::smsTimeText(when, QLocale::c(), utc);
    EXPECT_TRUE(plain.endsWith(QStringLiteral("15:04"))) << plain.toStdString();
}

TEST(SymbolImages, EverySymbolResolvesToAThemeIcon) {
    SymbolImageProvider::ensureFallbackTheme();
    SymbolImageProvider provider;
    // The list comes from IconNames itself, so a symbol added there is covered without a change
    // here.
    for (const QString& symbol : IconNames::symbols()) {
        EXPECT_FALSE(IconNames::themeNames(symbol).isEmpty()) << symbol.toStdString();
        EXPECT_FALSE(SymbolImageProvider::icon(symbol).isNull()) << symbol.toStdString();
        QSize size;
        // The colour travels in the image id after the question mark, here pure red.
        const QImage image =
            provider.requestImage(symbol + QStringLiteral("?ff0000"), &size, QSize(24, 24));
        EXPECT_EQ(size, QSize(24, 24));
        // Drawn, and tinted: every painted pixel has the requested colour.
        bool painted = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Partly transparent pixels, such as smoothed edges, are skipped: their colour can
                // be off by rounding once it has been multiplied by alpha.
                if (pixel.alpha() < 250)
                    continue;
                painted = true;
                // Both sides carry full alpha, as QColor::rgb() leaves the pixel's own out, so
                // only the colour is compared.
                EXPECT_EQ(pixel.rgb(), qRgb(255, 0, 0)) << symbol.toStdString();
            }
        // A blank image would pass the loop above without a single comparison.
        EXPECT_TRUE(painted) << symbol.toStdString();
    }
    // An unknown symbol gives an empty list, which is what makes the check for names at the top of
    // the loop meaningful.
    EXPECT_TRUE(IconNames::themeNames(QStringLiteral("no.such.symbol")).isEmpty());
}
