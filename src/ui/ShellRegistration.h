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

public:
    // A null clipboard takes the desktop's.
    explicit Shell(std::unique_ptr<SystemClipboard> clipboard = {}, QObject* parent = nullptr);
    ~Shell() override;

    [[nodiscard]] QString monospaceFamily() const;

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

    // Plain text onto the desktop's clipboard.
    Q_INVOKABLE void copyText(const QString& text);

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
