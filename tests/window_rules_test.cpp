#include "model/BrowserModel.h"
#include "ui/IconNames.h"
#include "ui/SymbolImageProvider.h"
#include "ui/ViewRules.h"

#include <QIcon>
#include <QImage>
#include <QMetaEnum>
#include <QTextDocument>
#include <gtest/gtest.h>

using BrowserTab = ViewRules::BrowserTab;
using Content = ViewRules::Content;

namespace {

// The model's state as the footer sees it.
struct FooterState {
    BrowserTab tab = BrowserTab::photos;
    bool paired = false;
    QString message;
    QString dragMessage;
    QString mode;
    bool watching = false;
};

QString footerOf(const FooterState& state) {
    return ViewRules::footerText(state.tab, state.paired, state.watching, state.message,
                                 state.dragMessage, state.mode);
}

const QString unavailable =
    QStringLiteral("Phone unavailable. Open Orrila on your phone to reconnect.");
const QString dragHint = QStringLiteral("Downloading original. Keep holding to drag.");
const QString idle = QStringLiteral(u"Same Wi-Fi · no cloud · no syncing");
const QString photosText =
    QStringLiteral(u"Drag originals to the file manager or another app · Downloads/Orrila");
const QString smsText = QStringLiteral(
    u"Encrypted · Refresh for new SMS · not saved to disk · clipboard stays on this computer");
const QString clipboardText =
    QStringLiteral(u"Encrypted · text only, up to 64 KiB · no history or automatic syncing");

} // namespace

TEST(ViewRules, ContentFollowsSelectionPairingAndTab) {
    struct Case {
        bool selected;
        bool paired;
        BrowserTab tab;
        Content expected;
        // The tab's view, shown when the content is the tab.
        QString view;
    };
    const Case cases[] = {
        {false, false, BrowserTab::photos, Content::emptyState, {}},
        {false, false, BrowserTab::clipboard, Content::emptyState, {}},
        // A selection is what leaves the empty state, even if a stale paired flag said otherwise.
        {false, true, BrowserTab::sms, Content::emptyState, {}},
        {true, false, BrowserTab::photos, Content::pairView, {}},
        {true, false, BrowserTab::sms, Content::pairView, {}},
        {true, true, BrowserTab::clipboard, Content::tab, "ClipboardTab.qml"},
        {true, true, BrowserTab::sms, Content::tab, "SmsView.qml"},
        {true, true, BrowserTab::photos, Content::tab, "PhotosTab.qml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewRules::content(c.selected, c.paired), c.expected)
            << c.selected << c.paired << int(c.tab);
        if (c.expected == Content::tab) {
            EXPECT_EQ(QString::fromLatin1(ViewRules::tab(c.tab).view), c.view) << int(c.tab);
        }
    }
}

TEST(ViewRules, FooterTextTakesTheFirstRuleThatApplies) {
    struct Case {
        FooterState state;
        QString expected;
    };
    const Case cases[] = {
        // Drag hint, only on the photos tab, before a pending message.
        {{BrowserTab::photos, true, unavailable, dragHint, "fast"}, dragHint},
        {{BrowserTab::clipboard, true, {}, dragHint, {}}, clipboardText},
        {{BrowserTab::clipboard, true, unavailable, dragHint, {}}, unavailable},
        {{BrowserTab::sms, true, {}, dragHint, {}}, smsText},
        // Unpaired there is no grid to drag from: the hint of an earlier drag is not shown.
        {{BrowserTab::photos, false, {}, dragHint, {}}, idle},
        {{BrowserTab::photos, false, unavailable, dragHint, {}}, unavailable},
        // The tabs' own texts; the SMS tab's says when the watch for codes is on.
        {{BrowserTab::sms, true, {}, {}, {}, true},
         u"Encrypted · Watching for codes while this window is open · not saved to disk"_qs},
        {{BrowserTab::photos, true, {}, {}, {}, true}, photosText},
        {{BrowserTab::sms, false, {}, {}, {}, true}, idle},
        {{BrowserTab::sms, true, {}, {}, "light"}, smsText},
        {{BrowserTab::photos, true, {}, {}, "fast"}, photosText},
        {{BrowserTab::photos, true, {}, {}, "light"},
         photosText + QStringLiteral(u" · Light mode")},
        {{BrowserTab::photos, false, {}, {}, "light"}, idle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(footerOf(c.state), c.expected)
            << int(c.state.tab) << c.state.paired << c.state.message.toStdString() << " / "
            << c.state.dragMessage.toStdString() << " / " << c.state.mode.toStdString();
}

// What the footer says follows the view actually shown: the chosen tab counts only while the tabs
// are shown (paired). The empty state and the pairing view show the message whatever tab was
// chosen last; only the SMS tab itself keeps the message out.
TEST(ViewRules, FooterFollowsTheShownViewForEveryTabAndMessage) {
    struct Case {
        bool selected;
        bool paired;
        BrowserTab tab;
        bool withMessage;
        Content view;
        QString text;
        bool warns;
    };
    const Case cases[] = {
        {false, false, BrowserTab::photos, false, Content::emptyState, idle, false},
        {false, false, BrowserTab::photos, true, Content::emptyState, unavailable, true},
        {false, false, BrowserTab::sms, false, Content::emptyState, idle, false},
        {false, false, BrowserTab::sms, true, Content::emptyState, unavailable, true},
        {false, false, BrowserTab::clipboard, false, Content::emptyState, idle, false},
        {false, false, BrowserTab::clipboard, true, Content::emptyState, unavailable, true},
        {true, false, BrowserTab::photos, false, Content::pairView, idle, false},
        {true, false, BrowserTab::photos, true, Content::pairView, unavailable, true},
        {true, false, BrowserTab::sms, false, Content::pairView, idle, false},
        {true, false, BrowserTab::sms, true, Content::pairView, unavailable, true},
        {true, false, BrowserTab::clipboard, false, Content::pairView, idle, false},
        {true, false, BrowserTab::clipboard, true, Content::pairView, unavailable, true},
        {true, true, BrowserTab::photos, false, Content::tab, photosText, false},
        {true, true, BrowserTab::photos, true, Content::tab, unavailable, true},
        {true, true, BrowserTab::sms, false, Content::tab, smsText, false},
        {true, true, BrowserTab::sms, true, Content::tab, smsText, false},
        {true, true, BrowserTab::clipboard, false, Content::tab, clipboardText, false},
        {true, true, BrowserTab::clipboard, true, Content::tab, unavailable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << c.paired << int(c.tab) << c.withMessage);
        const QString message = c.withMessage ? unavailable : QString();
        ASSERT_EQ(ViewRules::content(c.selected, c.paired), c.view);
        EXPECT_EQ(footerOf({c.tab, c.paired, message, {}, {}}), c.text);
        EXPECT_EQ(ViewRules::footerWarns(c.tab, c.paired, message), c.warns);
    }
}

TEST(ViewRules, FooterToneFollowsAPendingMessageUnderADragHint) {
    // A drag hint shown over a pending message is orange; without a message it is not.
    EXPECT_EQ(footerOf({BrowserTab::photos, true, unavailable, dragHint, {}}), dragHint);
    EXPECT_TRUE(ViewRules::footerWarns(BrowserTab::photos, true, unavailable));
    EXPECT_EQ(footerOf({BrowserTab::photos, true, {}, dragHint, {}}), dragHint);
    EXPECT_FALSE(ViewRules::footerWarns(BrowserTab::photos, true, QString()));
}

// Each tab's refresh is its own feature's command, held back by that feature's own flag only.
TEST(ViewRules, RefreshActsOnTheShownTabAndFollowsItsOwnFlag) {
    struct Case {
        BrowserTab tab;
        QString feature, command;
        QString busyFeature, flag;
    };
    const Case cases[] = {
        {BrowserTab::photos, "media", "refresh", "session", "busy"},
        {BrowserTab::sms, "sms", "refreshSms", "sms", "smsBusy"},
        {BrowserTab::clipboard, "clipboard", "receiveClipboard", "clipboard", "clipboardBusy"},
    };
    for (const Case& c : cases) {
        const ViewRules::Tab& row = ViewRules::tab(c.tab);
        EXPECT_EQ(QString::fromLatin1(row.refresh.feature), c.feature) << int(c.tab);
        EXPECT_EQ(QString::fromLatin1(row.refresh.member), c.command) << int(c.tab);
        EXPECT_EQ(QString::fromLatin1(row.busy.feature), c.busyFeature) << int(c.tab);
        EXPECT_EQ(QString::fromLatin1(row.busy.member), c.flag) << int(c.tab);
    }
}

// The table has a row for every tab name, and every name in a row is what QML reaches on the
// model: a feature property, a command it can call without arguments, a flag with a change
// signal (which a binding needs to follow it).
TEST(ViewRules, EveryTabRowNamesWhatTheModelHas) {
    const QMetaEnum names = QMetaEnum::fromType<BrowserTab>();
    ASSERT_EQ(ViewRules::browserTabs().size(), names.keyCount());
    const QVariantList values = ViewRules::tabValues();
    ASSERT_EQ(values.size(), names.keyCount());
    QStringList titles;
    for (const BrowserTab tab : ViewRules::browserTabs()) {
        SCOPED_TRACE(names.valueToKey(int(tab)));
        const ViewRules::Tab& row = ViewRules::tab(tab);
        const auto featureOf = [](const char* name) -> const QMetaObject* {
            const QMetaObject& model = BrowserModel::staticMetaObject;
            const int index = model.indexOfProperty(name);
            return index < 0 ? nullptr : model.property(index).metaType().metaObject();
        };
        const QMetaObject* refreshing = featureOf(row.refresh.feature);
        ASSERT_NE(refreshing, nullptr);
        const int command =
            refreshing->indexOfMethod(QByteArray(row.refresh.member).append("()").constData());
        ASSERT_GE(command, 0);
        EXPECT_NE(refreshing->method(command).methodType(), QMetaMethod::Signal);
        const QMetaObject* flagging = featureOf(row.busy.feature);
        ASSERT_NE(flagging, nullptr);
        const int flag = flagging->indexOfProperty(row.busy.member);
        ASSERT_GE(flag, 0);
        EXPECT_EQ(flagging->property(flag).metaType(), QMetaType::fromType<bool>());
        EXPECT_TRUE(flagging->property(flag).hasNotifySignal());
        EXPECT_TRUE(QString::fromLatin1(row.view).endsWith(u".qml"_qs));

        const QVariantMap value = values.at(qsizetype(tab)).toMap();
        EXPECT_EQ(value.value("view").toString(), QString::fromLatin1(row.view));
        EXPECT_EQ(value.value("refreshFeature").toString(),
                  QString::fromLatin1(row.refresh.feature));
        EXPECT_EQ(value.value("refresh").toString(), QString::fromLatin1(row.refresh.member));
        EXPECT_EQ(value.value("busyFeature").toString(), QString::fromLatin1(row.busy.feature));
        EXPECT_EQ(value.value("busy").toString(), QString::fromLatin1(row.busy.member));
        titles.append(value.value("title").toString());
    }
    EXPECT_EQ(titles, (QStringList{"Photos", "SMS", "Clipboard"}));
}

TEST(ViewRules, ConnectNeedsSixCharactersAndNoRunningWork) {
    EXPECT_TRUE(ViewRules::connectEnabled(QStringLiteral("123456"), false));
    EXPECT_FALSE(ViewRules::connectEnabled(QStringLiteral("123456"), true));
    EXPECT_FALSE(ViewRules::connectEnabled(QStringLiteral("12345"), false));
    EXPECT_FALSE(ViewRules::connectEnabled(QString(), false));
    // Characters, not code units: six digits outside the BMP are six characters.
    const QString mathDigits = QString::fromUcs4(U"\U0001D7CE\U0001D7CF\U0001D7D0\U0001D7D1"
                                                 U"\U0001D7D2\U0001D7D3");
    ASSERT_EQ(mathDigits.size(), 12);
    EXPECT_TRUE(ViewRules::connectEnabled(mathDigits, false));
}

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
        if (!Qt::mightBeRichText(name)) {
            EXPECT_EQ(shown, name);
            continue;
        }
        EXPECT_FALSE(shown.contains(u"<img"_qs)) << name.toStdString();
        // Rendered as markup, it reads exactly as the original text.
        QTextDocument document;
        document.setHtml(shown);
        EXPECT_EQ(document.toPlainText(), name) << name.toStdString();
    }
}

TEST(ViewRules, IdentityShowsTheLastEightCharacters) {
    EXPECT_EQ(ViewRules::identitySuffix(QStringLiteral(
                  "00112233445566778899aabbccddeeff00112233445566778899aabb0a1b2c3d")),
              QStringLiteral("0a1b2c3d"));
    EXPECT_EQ(ViewRules::identitySuffix(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(ViewRules::identitySuffix(QString()), QString());
    // Combining marks stay with their base characters.
    EXPECT_EQ(ViewRules::identitySuffix(QStringLiteral(u"ff0a\u0301b2c3d4e")),
              QStringLiteral(u"a\u0301b2c3d4e"));
    EXPECT_EQ(ViewRules::identitySuffix(
                  QStringLiteral(u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"
                                 u"e\u0301e\u0301")),
              QStringLiteral(u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"));
}

TEST(ViewRules, SmsTimeUsesTheLocaleAndTimeZone) {
    // 2024-01-05 15:04 UTC.
    const qint64 when = 1704467040000;
    const QTimeZone utc = QTimeZone::utc();
    EXPECT_EQ(ViewRules::smsTimeText(when, QLocale(QLocale::English, QLocale::UnitedStates), utc),
              QStringLiteral(u"Jan 5, 2024, 3:04\u202FPM").replace(u'\u202F', u' '))
        << ViewRules::smsTimeText(when, QLocale(QLocale::English, QLocale::UnitedStates), utc)
               .toStdString();
    // Another zone moves the date and the time.
    const QTimeZone tokyo("Asia/Tokyo");
    ASSERT_TRUE(tokyo.isValid());
    const QString german =
        ViewRules::smsTimeText(when, QLocale(QLocale::German, QLocale::Germany), tokyo);
    EXPECT_TRUE(german.startsWith(QStringLiteral("6. Jan"))) << german.toStdString();
    EXPECT_TRUE(german.endsWith(QStringLiteral("00:04"))) << german.toStdString();
    EXPECT_FALSE(german.contains(QStringLiteral("Samstag"))) << german.toStdString();
    // Hours and minutes, even where the locale's short time has seconds.
    const QString plain = ViewRules::smsTimeText(when, QLocale::c(), utc);
    EXPECT_TRUE(plain.endsWith(QStringLiteral("15:04"))) << plain.toStdString();
}

TEST(SymbolImages, EverySymbolResolvesToAThemeIcon) {
    SymbolImageProvider::ensureFallbackTheme();
    SymbolImageProvider provider;
    for (const QString& symbol : IconNames::symbols()) {
        EXPECT_FALSE(IconNames::themeNames(symbol).isEmpty()) << symbol.toStdString();
        EXPECT_FALSE(SymbolImageProvider::icon(symbol).isNull()) << symbol.toStdString();
        QSize size;
        const QImage image =
            provider.requestImage(symbol + QStringLiteral("?ff0000"), &size, QSize(24, 24));
        EXPECT_EQ(size, QSize(24, 24));
        // Drawn, and tinted: every painted pixel has the requested colour.
        bool painted = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 250)
                    continue;
                painted = true;
                EXPECT_EQ(pixel.rgb(), qRgb(255, 0, 0)) << symbol.toStdString();
            }
        EXPECT_TRUE(painted) << symbol.toStdString();
    }
    EXPECT_TRUE(IconNames::themeNames(QStringLiteral("no.such.symbol")).isEmpty());
}
