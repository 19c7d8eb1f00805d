#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

// The rules and words the window's views apply, as static functions so they are tested without a
// window; QML reaches the same functions through the singleton "ViewRules".
class ViewRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // This desktop's words (PlatformWords.h) and its fixed-width font.
    Q_PROPERTY(QString sharingAdvice READ sharingAdvice CONSTANT)
    Q_PROPERTY(QString revealAction READ revealAction CONSTANT)
    Q_PROPERTY(QString sendClipboardAction READ sendClipboardAction CONSTANT)
    Q_PROPERTY(QString copyRefused READ copyRefused CONSTANT)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)

public:
    using QObject::QObject;

    // The section shown while paired, in segment order.
    enum class BrowserTab { photos, sms, clipboard };
    Q_ENUM(BrowserTab)

    // What the content area shows.
    enum class Content { emptyState, pairView, clipboardTab, smsTab, photosTab };
    Q_ENUM(Content)

    // What the refresh button and its shortcut do on a tab.
    enum class RefreshAction { receiveClipboard, refreshSms, refreshMedia };
    Q_ENUM(RefreshAction)

    [[nodiscard]] static QString sharingAdvice();
    [[nodiscard]] static QString revealAction();
    [[nodiscard]] static QString sendClipboardAction();
    [[nodiscard]] static QString copyRefused();
    [[nodiscard]] static QString monospaceFamily();

    Q_INVOKABLE [[nodiscard]] static Content content(bool hasSelection, bool paired,
                                                     BrowserTab tab);

    // `watching`: the watch for one-time codes is on. `mode` is "", "fast" or "light".
    Q_INVOKABLE [[nodiscard]] static QString footerText(BrowserTab tab, bool paired, bool watching,
                                                        const QString& message,
                                                        const QString& dragMessage,
                                                        const QString& mode);
    // A pending message tints the footer even while a drag hint hides it; the SMS tab, while
    // shown, keeps it out.
    Q_INVOKABLE [[nodiscard]] static bool footerWarns(BrowserTab tab, bool paired,
                                                      const QString& message);

    Q_INVOKABLE [[nodiscard]] static RefreshAction refreshAction(BrowserTab tab);
    Q_INVOKABLE [[nodiscard]] static bool refreshEnabled(BrowserTab tab, bool busy, bool smsBusy,
                                                         bool clipboardBusy);

    // Six number characters and no pairing or page load running.
    Q_INVOKABLE [[nodiscard]] static bool connectEnabled(const QString& code, bool busy);
    // Keeps the first six user-perceived characters whose first scalar has a Unicode numeric
    // type.
    Q_INVOKABLE [[nodiscard]] static QString cleanCode(const QString& text);
    [[nodiscard]] static qsizetype characterCount(const QString& text);
    // Text from the phone for plain-text controls: disguising characters neutralised
    // (text/PhoneText.h).
    Q_INVOKABLE [[nodiscard]] static QString phoneText(const QString& text);
    // Text from the phone (a phone's name, a tooltip) for controls whose text Qt may take for
    // markup: neutralised like phoneText, then returned unchanged unless it looks like markup,
    // else as markup that shows it literally, so a name like "<img src=…>" never loads anything.
    Q_INVOKABLE [[nodiscard]] static QString inertText(const QString& text);
    // The last eight user-perceived characters of the advertised fingerprint.
    Q_INVOKABLE [[nodiscard]] static QString identitySuffix(const QString& fingerprint);
    // The part of a fingerprint the user compares before trusting it, grouped for reading
    // (IdentityText::compared).
    Q_INVOKABLE [[nodiscard]] static QString identityCompared(const QString& fingerprint);

    // "Jan 5, 2024, 3:04 PM" in en_US: the locale's long date without the weekday and with
    // abbreviated month names, then its short time in hours and minutes, in the given time zone.
    [[nodiscard]] static QString smsTimeText(qint64 millisecondsSinceEpoch, const QLocale& locale,
                                             const QTimeZone& zone);
    // In the user's locale and time zone.
    Q_INVOKABLE [[nodiscard]] static QString smsTimeText(qint64 millisecondsSinceEpoch);
};
