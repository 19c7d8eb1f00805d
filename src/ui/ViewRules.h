#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>

// The rules the window's views apply, as plain functions so they are tested without a window.
// The QML views reach them through the Shell singleton (ShellRegistration.h).
namespace ViewRules {
Q_NAMESPACE

// The section shown while paired, in segment order.
enum class BrowserTab { photos, sms, clipboard };
Q_ENUM_NS(BrowserTab)

// What the content area shows.
enum class Content { emptyState, pairView, clipboardTab, smsTab, photosTab };
Q_ENUM_NS(Content)

// What the refresh button and its shortcut do on a tab.
enum class RefreshAction { receiveClipboard, refreshSms, refreshMedia };
Q_ENUM_NS(RefreshAction)

enum class FooterTone { secondary, warning };
Q_ENUM_NS(FooterTone)

// The model's state as the footer sees it.
struct FooterState {
    BrowserTab tab = BrowserTab::photos;
    bool paired = false;
    QString message;
    QString dragMessage;
    QString mode; // "", "fast" or "light"
};

[[nodiscard]] Content content(bool hasSelection, bool paired, BrowserTab tab);

[[nodiscard]] QString footerText(const FooterState& state);
// A pending message tints the footer even while a drag hint hides it.
[[nodiscard]] FooterTone footerTone(BrowserTab tab, const QString& message);

[[nodiscard]] RefreshAction refreshAction(BrowserTab tab);
[[nodiscard]] bool refreshEnabled(BrowserTab tab, bool busy, bool smsBusy, bool clipboardBusy);

// Six number characters and no pairing or page load running.
[[nodiscard]] bool connectEnabled(const QString& code, bool busy);
// Keeps the first six user-perceived characters whose first scalar has a Unicode numeric type.
[[nodiscard]] QString cleanCode(const QString& text);
[[nodiscard]] qsizetype characterCount(const QString& text);
// The last eight user-perceived characters of the advertised fingerprint.
[[nodiscard]] QString identitySuffix(const QString& fingerprint);

// "Jan 5, 2024, 3:04 PM" in en_US: the locale's long date without the weekday and with abbreviated
// month names, then its short time in hours and minutes, in the given time zone.
[[nodiscard]] QString smsTimeText(qint64 millisecondsSinceEpoch, const QLocale& locale,
                                  const QTimeZone& zone);
} // namespace ViewRules
