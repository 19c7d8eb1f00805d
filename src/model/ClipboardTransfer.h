#pragma once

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
    Q_PROPERTY(bool clipboardBusy READ clipboardBusy NOTIFY clipboardBusyChanged)

public:
    enum class ClipboardAction { send, receive };
    Q_ENUM(ClipboardAction)

    ClipboardTransfer(PhoneSession& session, std::unique_ptr<SystemClipboard> clipboard,
                      QObject* parent = nullptr);
    ~ClipboardTransfer() override;

    [[nodiscard]] QString clipboardStatus() const { return m_status; }
    [[nodiscard]] bool clipboardBusy() const { return m_busy; }

    static constexpr std::chrono::milliseconds defaultCodeLifetime{60'000};

    Q_INVOKABLE void transferClipboard(ClipboardTransfer::ClipboardAction action);
    // Puts `code` on the desktop's clipboard, marked for clipboard managers as a secret; if the
    // clipboard still holds it when the code's lifetime ends, empties it. False when the
    // clipboard did not take it.
    Q_INVOKABLE bool copyCode(const QString& code);
    // How long a copied code stays (tests shorten it).
    void setCodeLifetime(std::chrono::milliseconds lifetime) { m_codeLifetime = lifetime; }

    // Cancels the running transfer: a new selection (with a new generation and the status
    // emptied) or the end of the application.
    void reset();
    void cancel();

signals:
    void clipboardStatusChanged();
    void clipboardBusyChanged();

private:
    QCoro::Task<void> run(ClipboardAction action, QString text, TaskScope scope,
                          PhoneClient* client);
    void codeExpired();

    void setStatus(QString text);
    void setBusy(bool busy);

    PhoneSession& m_session;
    std::unique_ptr<SystemClipboard> m_clipboard;
    QString m_status;
    bool m_busy = false;
    std::optional<TaskHandle> m_task;
    QUuid m_generation = QUuid::createUuid();
    // The code last copied, until its lifetime ends.
    QString m_code;
    QTimer m_codeTimer;
    std::chrono::milliseconds m_codeLifetime = defaultCodeLifetime;
};
