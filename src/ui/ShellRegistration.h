#pragma once

#include "platform/SystemClipboard.h"
#include "ui/ViewRules.h"

#include <QObject>
#include <QString>
#include <memory>

class QQmlEngine;

// What the window's QML reaches as the singleton "Shell": the view rules and the one action the
// views take without the model, copying text from an SMS card.
class Shell : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    // This desktop's words (PlatformWords.h).
    Q_PROPERTY(QString sharingAdvice READ sharingAdvice CONSTANT)
    Q_PROPERTY(QString revealAction READ revealAction CONSTANT)
    Q_PROPERTY(QString sendClipboardAction READ sendClipboardAction CONSTANT)
    Q_PROPERTY(QString copyRefused READ copyRefused CONSTANT)

public:
    // A null clipboard takes the desktop's.
    explicit Shell(std::unique_ptr<SystemClipboard> clipboard = {}, QObject* parent = nullptr);
    ~Shell() override;

    [[nodiscard]] QString monospaceFamily() const;
    [[nodiscard]] QString sharingAdvice() const;
    [[nodiscard]] QString revealAction() const;
    [[nodiscard]] QString sendClipboardAction() const;
    [[nodiscard]] QString copyRefused() const;

    Q_INVOKABLE [[nodiscard]] ViewRules::Content content(bool hasSelection, bool paired,
                                                         ViewRules::BrowserTab tab) const;
    Q_INVOKABLE [[nodiscard]] QString footerText(ViewRules::BrowserTab tab, bool paired,
                                                 const QString& message, const QString& dragMessage,
                                                 const QString& mode) const;
    Q_INVOKABLE [[nodiscard]] bool footerWarns(ViewRules::BrowserTab tab,
                                               const QString& message) const;
    Q_INVOKABLE [[nodiscard]] ViewRules::RefreshAction
    refreshAction(ViewRules::BrowserTab tab) const;
    Q_INVOKABLE [[nodiscard]] bool refreshEnabled(ViewRules::BrowserTab tab, bool busy,
                                                  bool smsBusy, bool clipboardBusy) const;
    Q_INVOKABLE [[nodiscard]] bool connectEnabled(const QString& code, bool busy) const;
    Q_INVOKABLE [[nodiscard]] QString cleanCode(const QString& text) const;
    Q_INVOKABLE [[nodiscard]] QString identitySuffix(const QString& fingerprint) const;
    // Text from the phone, markup shown literally and disguising characters neutralised.
    Q_INVOKABLE [[nodiscard]] QString inertText(const QString& text) const;
    // Text from the phone for plain-text controls: disguising characters neutralised.
    Q_INVOKABLE [[nodiscard]] QString phoneText(const QString& text) const;
    // In the user's locale and time zone.
    Q_INVOKABLE [[nodiscard]] QString smsTimeText(qint64 millisecondsSinceEpoch) const;

    // Plain text onto the desktop's clipboard; false when the clipboard did not take it.
    Q_INVOKABLE bool copyText(const QString& text);
    // Another clipboard for the copies from now on (tests); null takes the desktop's.
    void useClipboard(std::unique_ptr<SystemClipboard> clipboard);

private:
    std::unique_ptr<SystemClipboard> m_clipboard;
};

// Everything the window's QML needs from C++: the "Orrila" module (BrowserModel, ViewRules, Shell,
// Theme) and the "symbol" image provider. Call once per engine, before loading a view.
void registerShellTypes(QQmlEngine& engine);

class BrowserModel;
class QCoreApplication;
class QQmlApplicationEngine;
class QQuickWindow;

// Shuts `model` down when `app` is about to quit: once, however often its event loop ends.
void shutDownOnQuit(QCoreApplication& app, BrowserModel& model);

// Loads the one main window onto `engine`, showing `model`. Null when the views fail to load.
QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, BrowserModel& model);
