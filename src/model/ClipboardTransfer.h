#pragma once

#include "model/TaskHandle.h"
#include "model/TaskScope.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class PhoneClient;
class PhoneSession;
class SystemClipboard;

// Clipboard text both ways between the desktop and the selected phone, one transfer at a time.
// A new selection starts a new generation.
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

    Q_INVOKABLE void transferClipboard(ClipboardTransfer::ClipboardAction action);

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

    void setStatus(QString text);
    void setBusy(bool busy);

    PhoneSession& m_session;
    std::unique_ptr<SystemClipboard> m_clipboard;
    QString m_status;
    bool m_busy = false;
    std::optional<TaskHandle> m_task;
    QUuid m_generation = QUuid::createUuid();
};
