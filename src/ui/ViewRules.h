#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QVariantList>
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
    // What a code button says once its code is on the clipboard.
    Q_PROPERTY(QString codeCopied READ codeCopied CONSTANT)
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    // The tab table as QML reads it, in the picker's order: each row a map of title, view,
    // refreshFeature, refresh, busyFeature and busy (the names of Tab's members).
    Q_PROPERTY(QVariantList tabs READ tabValues CONSTANT)

public:
    using QObject::QObject;

    // The sections of a paired phone, in the picker's order: the names of the rows of the tab
    // table (ViewRules.cpp). The window knows a tab only by its row; a new tab is a name here,
    // a row there and its view file.
    enum class BrowserTab { photos, sms, clipboard };
    Q_ENUM(BrowserTab)

    // A member of one of the model's features, by name as QML reaches it: `feature` is a
    // property of BrowserModel ("sms"), `member` a command or flag of that object ("smsBusy").
    struct FeatureMember {
        const char* feature;
        const char* member;
    };

    // One row of the tab table: everything the header, the content area and the footer need of
    // a tab.
    struct Tab {
        // The picker's segment (translated in the context "BrowserView").
        const char* title;
        // The QML file of the tab's content, made while it is shown; it is given `browserModel`
        // and `viewState` (the window's BrowserView, which keeps the state that outlives a tab).
        const char* view;
        // The command the refresh button and Ctrl+R run while the tab is shown.
        FeatureMember refresh;
        // The flag that holds the refresh back while it is set; every tab's flag turns the
        // footer's busy indicator.
        FeatureMember busy;
        // The footer's own line while the tab is shown: `watching` (the watch for codes is on)
        // and `mode` ("", "fast" or "light") as the model has them.
        QString (*footer)(bool watching, const QString& mode);
        // A drag hint takes the footer while the tab is shown (its view starts drags).
        bool showsDragHint;
        // The status line's message stays out of the footer while the tab is shown (its view
        // shows its own).
        bool keepsMessageOut;
    };

    // What the content area shows: the pairing or the empty state, or the chosen tab's view.
    enum class Content { emptyState, pairView, tab };
    Q_ENUM(Content)

    [[nodiscard]] static QString sharingAdvice();
    [[nodiscard]] static QString revealAction();
    [[nodiscard]] static QString sendClipboardAction();
    [[nodiscard]] static QString copyRefused();
    [[nodiscard]] static QString codeCopied();
    [[nodiscard]] static QString monospaceFamily();

    // The tab table's row of `tab`.
    [[nodiscard]] static const Tab& tab(BrowserTab tab);
    [[nodiscard]] static QList<BrowserTab> browserTabs();
    [[nodiscard]] static QVariantList tabValues();

    Q_INVOKABLE [[nodiscard]] static Content content(bool hasSelection, bool paired);

    // `watching`: the watch for one-time codes is on. `mode` is "", "fast" or "light".
    Q_INVOKABLE [[nodiscard]] static QString footerText(BrowserTab tab, bool paired, bool watching,
                                                        const QString& message,
                                                        const QString& dragMessage,
                                                        const QString& mode);
    // A pending message tints the footer even while a drag hint hides it; the SMS tab, while
    // shown, keeps it out.
    Q_INVOKABLE [[nodiscard]] static bool footerWarns(BrowserTab tab, bool paired,
                                                      const QString& message);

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
