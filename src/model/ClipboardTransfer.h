#pragma once

#include "model/FailureWords.h"
#include "model/TaskHandle.h"
#include "model/TaskScope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>

class PhoneClient;
class PhoneSession;
class SystemClipboard;

// Clipboard text both ways between the desktop and the selected phone, one transfer at a time.
// A new selection starts a new generation. Also puts one-time codes on the desktop's clipboard:
// marked as secrets, and taken off again after a while if the clipboard still holds them.
class ClipboardTransfer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString clipboardStatus READ clipboardStatus NOTIFY clipboardStatusChanged)
    // The technical text behind a failure the status says, for a bug report; empty otherwise.
    Q_PROPERTY(
        QString clipboardStatusDetails READ clipboardStatusDetails NOTIFY clipboardStatusChanged)
    Q_PROPERTY(bool clipboardBusy READ clipboardBusy NOTIFY clipboardBusyChanged)
    // The code last copied while its lifetime runs; empty once it is over.
    Q_PROPERTY(QString liveCode READ liveCode NOTIFY liveCodeChanged)

public:
    enum class ClipboardAction { send, receive };
    Q_ENUM(ClipboardAction)

    ClipboardTransfer(PhoneSession& session, std::unique_ptr<SystemClipboard> clipboard,
                      QObject* parent = nullptr);
    ~ClipboardTransfer() override;

    [[nodiscard]] QString clipboardStatus() const { return m_status.words; }
    [[nodiscard]] QString clipboardStatusDetails() const { return m_status.details; }
    [[nodiscard]] bool clipboardBusy() const { return m_busy; }

    static constexpr std::chrono::milliseconds defaultCodeLifetime{60'000};

    Q_INVOKABLE void transferClipboard(ClipboardTransfer::ClipboardAction action);
    // The clipboard tab's refresh: the phone's clipboard onto this computer's.
    Q_INVOKABLE void receiveClipboard() { transferClipboard(ClipboardAction::receive); }
    // Puts `code` on the desktop's clipboard, marked for clipboard managers as a secret; if the
    // clipboard still holds it when the code's lifetime ends, empties it. False when the
    // clipboard did not take it.
    Q_INVOKABLE bool copyCode(const QString& code);
    // Plain text the views show (a message, a command the connection doctor offers) onto the
    // desktop's clipboard; false when the clipboard did not take it.
    Q_INVOKABLE bool copyText(const QString& text);
    // Whether the lifetime of the code last copied still runs.
    [[nodiscard]] bool codeLive() const { return !m_code.isEmpty(); }
    [[nodiscard]] QString liveCode() const { return m_code; }
    // How long a copied code stays (tests shorten it).
    void setCodeLifetime(std::chrono::milliseconds lifetime) { m_codeLifetime = lifetime; }
    // A code chosen in a desktop note, while another window may have the focus, which some
    // desktops require for a clipboard write. Copied at once when the clipboard takes it; else,
    // with an activation token, the window is asked to come forward (activationRequested) and the
    // code is copied once it has the focus. Without a token, when the window stays behind, or when
    // the copy fails even then: codeNotCopied.
    void copyCodeFromNote(const QString& code, const QString& activationToken);
    // How long the window may take to come forward (tests shorten it).
    void setActivationPatience(std::chrono::milliseconds patience) {
        m_activationPatience = patience;
    }

    // Cancels the running transfer: the end of the application. A new selection also gives it a
    // new generation and empties the status.
    void cancel();

signals:
    void clipboardStatusChanged();
    void clipboardBusyChanged();
    void liveCodeChanged();
    // The window should come forward with `token`, for a copy that needs the focus.
    void activationRequested(const QString& token);
    // A code chosen in a note is not on the clipboard.
    void codeNotCopied(const QString& code);

private:
    QCoro::Task<void> run(ClipboardAction action, QString text, TaskScope scope,
                          PhoneClient* client);
    // The running transfer ends and finds a new generation.
    void endTransfer();
    void codeExpired();
    void applicationStateChanged(Qt::ApplicationState state);
    void activationTimedOut();

    void setStatus(QString text, QString details = {});
    void setBusy(bool busy);

    PhoneSession& m_session;
    std::unique_ptr<SystemClipboard> m_clipboard;
    // The status line, and for a failure its technical text.
    FailureWords::Said m_status;
    bool m_busy = false;
    std::optional<TaskHandle> m_task;
    QUuid m_generation = QUuid::createUuid();
    // The code last copied, until its lifetime ends.
    QString m_code;
    QTimer m_codeTimer;
    std::chrono::milliseconds m_codeLifetime = defaultCodeLifetime;
    // The code of a note, waiting for the window to come forward.
    QString m_waitingCode;
    QTimer m_activationTimer;
    std::chrono::milliseconds m_activationPatience{10'000};
};
