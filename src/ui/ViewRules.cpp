/*
 * Decides what the window shows around the model's data: which view is up, each tab's properties,
 * the footer line, the pairing code's form and how text from the phone is displayed. One constant
 * table describes the tabs, and the tab list, the values for QML and the footer rules all read
 * from it. Apart from that table the functions hold no state. Wording and character handling come
 * largely from the text layer, so this code mostly chooses and combines.
 */
#include "ui/ViewRules.h"

#include "model/ClipboardTransfer.h"

#include "text/IdentityText.h"
#include "text/PhoneText.h"
#include "text/PlatformWords.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QStringList>
#include <QTextDocument>
#include <iterator>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

// Shared by cleanCode(), which stops at this many characters, and connectEnabled(), which requires
// exactly this many.
constexpr qsizetype codeLength = 6;

using IdentityText::graphemes;

// Looks at a whole code point, so a digit stored as a surrogate pair is recognised. The test is
// Unicode's numeric type, which accepts digits of other scripts as well as 0 to 9. An empty
// cluster yields code point 0, which is not numeric.
bool startsWithNumber(const QString& cluster) {
    const char32_t first = cluster.toUcs4().value(0);
    return u_getIntPropertyValue(UChar32(first), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// The locale's long date pattern with the weekday removed and month names abbreviated.
QString abbreviatedDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("[,\\s]*dddd[,\\s]*"));
    // A space replaces the weekday and its commas so that the parts around it do not run together;
    // trimming removes it at either end. "dddd, MMMM d, yyyy" becomes "MMM d, yyyy".
    format.replace(weekday, QStringLiteral(" "));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

// The locale's short time pattern, hours and minutes only (some locales add seconds).
QString shortTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Takes the separator along with the seconds: "h:mm:ss ap" becomes "h:mm ap".
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    format.remove(seconds);
    return format;
}

} // namespace

namespace {

// The tabs of a paired phone, in the order of ViewRules::BrowserTab.
const ViewRules::Tab tabTable[] = {
    {QT_TRANSLATE_NOOP("BrowserView", "Photos"),
     "PhotosTab.qml",
     {"media", "refresh"},
     {"session", "busy"},
     [](bool, const QString& mode) {
         QString text = PlatformWords::dragOriginalsHint() + QStringLiteral(u" · Downloads/Orrila");
         if (mode == QLatin1String("light"))
             text += QStringLiteral(u" · Light mode");
         return text;
     },
     true,
     false},
    {QT_TRANSLATE_NOOP("BrowserView", "SMS"),
     "SmsView.qml",
     {"sms", "refreshSms"},
     {"sms", "smsBusy"},
     [](bool watching, const QString&) {
         if (watching)
             return QStringLiteral(u"Encrypted · Watching for codes while this window is open · "
                                   u"not saved to disk");
         return QStringLiteral(u"Encrypted · Refresh for new SMS · not saved to disk · ") +
                PlatformWords::clipboardStaysHere();
     },
     false,
     true},
    {QT_TRANSLATE_NOOP("BrowserView", "Clipboard"),
     "ClipboardTab.qml",
     {"clipboard", "receiveClipboard"},
     {"clipboard", "clipboardBusy"},
     [](bool, const QString&) {
         return QStringLiteral(u"Encrypted · text only, up to 64 KiB · no history or automatic "
                               u"syncing");
     },
     false,
     false},
};

} // namespace

// The enum value is the row number, used without a range check, so the rows and
// ViewRules::BrowserTab must keep the same order and length. The reference stays valid, as the
// table is static.
const ViewRules::Tab& ViewRules::tab(BrowserTab tab) {
    return tabTable[qsizetype(tab)];
}

// Counts the table's rows, so a new row appears here by itself, provided the enum has a value at
// the same position.
QList<ViewRules::BrowserTab> ViewRules::browserTabs() {
    QList<BrowserTab> tabs;
    for (qsizetype i = 0; i < qsizetype(std::size(tabTable)); ++i)
        tabs.append(BrowserTab(i));
    return tabs;
}

// Titles are translated on each call, in the context the table marks them with, so a list fetched
// earlier keeps the language it was built in.
QVariantList ViewRules::tabValues() {
    QVariantList values;
    for (const Tab& row : tabTable) {
        values.append(QVariantMap{
            {QStringLiteral("title"), QCoreApplication::translate("BrowserView", row.title)},
            {QStringLiteral("view"), QString::fromLatin1(row.view)},
            {QStringLiteral("refreshFeature"), QString::fromLatin1(row.refresh.feature)},
            {QStringLiteral("refresh"), QString::fromLatin1(row.refresh.member)},
            {QStringLiteral("busyFeature"), QString::fromLatin1(row.busy.feature)},
            {QStringLiteral("busy"), QString::fromLatin1(row.busy.member)},
        });
    }
    return values;
}

ViewRules::Content ViewRules::content(bool hasSelection, bool paired) {
    if (!hasSelection)
        return Content::emptyState;
    return paired ? Content::tab : Content::pairView;
}

QString ViewRules::footerText(BrowserTab tab, bool paired, bool watching, const QString& message,
                              const QString& dragMessage, const QString& mode) {
    // The tab counts only while its view is shown: unpaired, the window shows the empty state or
    // the pairing view whatever tab was last chosen, and those show the message.
    const Tab& shown = ViewRules::tab(tab);
    // First match wins: a drag message on a paired tab that shows drag hints, then the model's
    // message, then the tab's own footer, and the general line when unpaired.
    if (paired && !dragMessage.isEmpty() && shown.showsDragHint)
        return dragMessage;
    if (footerWarns(tab, paired, message))
        return message;
    if (paired)
        return shown.footer(watching, mode);
    return QStringLiteral(u"Same Wi-Fi · no cloud · no syncing");
}

// A tab can hold the message back only while paired. The same message on the same tab therefore
// warns before pairing and stays out of the footer afterwards. footerText() relies on this test,
// so a message it shows is one that warns.
bool ViewRules::footerWarns(BrowserTab tab, bool paired, const QString& message) {
    return !message.isEmpty() && !(paired && ViewRules::tab(tab).keepsMessageOut);
}

// Checks the length only; that the characters are numbers is the work of cleanCode().
bool ViewRules::connectEnabled(const QString& code, bool busy) {
    return characterCount(code) == codeLength && !busy;
}

// Keeps the first six numeric clusters and skips everything else, so "12-34 567" becomes "123456".
// Clusters are kept whole, and the limit counts them rather than UTF-16 units, to agree with
// characterCount().
QString ViewRules::cleanCode(const QString& text) {
    QString result;
    qsizetype kept = 0;
    for (const QString& cluster : graphemes(text)) {
        if (kept == codeLength)
            break;
        if (startsWithNumber(cluster)) {
            result += cluster;
            ++kept;
        }
    }
    return result;
}

qsizetype ViewRules::characterCount(const QString& text) {
    return graphemes(text).size();
}

QString ViewRules::phoneText(const QString& text) {
    return PhoneText::shown(text);
}

QString ViewRules::inertText(const QString& phoneText) {
    const QString text = PhoneText::shown(phoneText);
    // Tested after PhoneText::shown(), on the text that will really be displayed. Text that does
    // not look like markup goes back unescaped, since a control treating it as plain would show
    // the entities literally.
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaping comes before the line breaks are inserted, or the breaks would be escaped too. The
    // span makes the result look like rich text again, so that a control detecting the format
    // decodes the entities.
    return QStringLiteral("<span>") + text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
           QStringLiteral("</span>");
}

QString ViewRules::identitySuffix(const QString& fingerprint) {
    return IdentityText::shown(fingerprint);
}

QString ViewRules::identityCompared(const QString& fingerprint) {
    return IdentityText::compared(fingerprint);
}

QString ViewRules::smsTimeText(qint64 millisecondsSinceEpoch, const QLocale& locale,
                               const QTimeZone& zone) {
    // The zone decides the calendar day as well as the hour: 0 is 1 January 1970 in UTC but still
    // 31 December 1969 in zones west of it.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch, zone);
    return locale.toString(when.date(), abbreviatedDateFormat(locale)) + QStringLiteral(", ") +
           locale.toString(when.time(), shortTimeFormat(locale));
}

QString ViewRules::smsTimeText(qint64 millisecondsSinceEpoch) {
    return smsTimeText(millisecondsSinceEpoch, QLocale(), QTimeZone::systemTimeZone());
}

QString ViewRules::sharingAdvice() {
    return PlatformWords::sharingAdvice();
}

QString ViewRules::revealAction() {
    return PlatformWords::revealAction();
}

QString ViewRules::sendClipboardAction() {
    return PlatformWords::sendClipboardAction();
}

QString ViewRules::copyRefused() {
    return PlatformWords::copyRefused();
}

QString ViewRules::codeCopied() {
    // Stops the build if the default lifetime changes while the sentence below still says "a
    // minute".
    static_assert(ClipboardTransfer::defaultCodeLifetime == std::chrono::minutes(1),
                  "the words give a copied code's lifetime");
    return QCoreApplication::translate(
        "ViewRules", "Copied. It will be cleared from the clipboard in a minute.");
}

QString ViewRules::monospaceFamily() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}
