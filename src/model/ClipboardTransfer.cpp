/*
 * Runs clipboard transfers as a coroutine and tracks copied codes with two single-shot timers.
 * transferClipboard checks the session, starts a TaskScope tied to m_generation and hands it to
 * run, which touches status and busy after its await only while that scope is current. A code goes
 * through copyCode, whose timer ends in codeExpired. A note's code that the clipboard refuses may
 * wait in m_waitingCode until the application becomes active or the activation timer runs out.
 */
#include "model/ClipboardTransfer.h"

#include "model/ChangeNotifier.h"
#include "model/PhoneSession.h"
#include "platform/SystemClipboard.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "text/PlatformWords.h"

#include <QGuiApplication>

ClipboardTransfer::ClipboardTransfer(PhoneSession& session,
                                     std::unique_ptr<SystemClipboard> clipboard, QObject* parent)
    : QObject(parent), m_session(session), m_clipboard(std::move(clipboard)) {
    m_codeTimer.setSingleShot(true);
    connect(&m_codeTimer, &QTimer::timeout, this, &ClipboardTransfer::codeExpired);
    m_activationTimer.setSingleShot(true);
    connect(&m_activationTimer, &QTimer::timeout, this, &ClipboardTransfer::activationTimedOut);
    connect(&session, &PhoneSession::selectionEnding, this, &ClipboardTransfer::endTransfer);
    // A transfer ended by the selection change returns without clearing busy, so it is cleared
    // here; otherwise transferClipboard would keep refusing.
    connect(&session, &PhoneSession::selectionStarted, this, [this] {
        setStatus({});
        setBusy(false);
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &ClipboardTransfer::applicationStateChanged);
}

ClipboardTransfer::~ClipboardTransfer() {
    endTransfer();
}

void ClipboardTransfer::endTransfer() {
    // A transfer resumed by the cancellation finds a new generation and leaves everything alone.
    m_generation = QUuid::createUuid();
    cancel();
}

void ClipboardTransfer::setStatus(QString text, QString details) {
    updateProperty(*this, m_status, FailureWords::Said{std::move(text), std::move(details)},
                   &ClipboardTransfer::clipboardStatusChanged);
}

void ClipboardTransfer::setBusy(bool busy) {
    updateProperty(*this, m_busy, busy, &ClipboardTransfer::clipboardBusyChanged);
}

void ClipboardTransfer::transferClipboard(ClipboardTransfer::ClipboardAction action) {
    if (!m_session.client() || !m_session.paired() || m_busy)
        return;
    // Read once before the transfer starts, so a later clipboard change does not alter what is
    // sent. Receiving ignores the text.
    const QString text = action == ClipboardAction::send ? m_clipboard->readText() : QString();
    TaskScope scope = TaskScope::start(*this, m_generation, m_task, &ClipboardTransfer::setBusy);
    setStatus({});
    run(action, text, std::move(scope), m_session.client());
}

QCoro::Task<void> ClipboardTransfer::run(ClipboardAction action, QString text, TaskScope scope,
                                         PhoneClient* client) {
    std::exception_ptr error;
    std::optional<QString> received;
    bool current = false;
    try {
        if (action == ClipboardAction::send)
            co_await client->sendClipboard(text, scope.token());
        else
            received = co_await client->phoneClipboard(scope.token());
        current = scope.mayGoOn();
    } catch (...) {
        error = std::current_exception();
        // A failure asks only about the selection, so a transfer stopped by cancel() alone still
        // reaches the end and releases busy.
        current = scope.isCurrent();
    }
    if (!current)
        co_return;

    if (!error) {
        if (action == ClipboardAction::send) {
            setStatus(QStringLiteral("Copied on phone."));
        } else if (received) {
            // Success only when the desktop's clipboard really holds the text now.
            setStatus(m_clipboard->writeText(*received) ? PlatformWords::copiedHere()
                                                        : PlatformWords::copyRefused());
        } else {
            // The phone gave no text at all; an empty string would have been written by the branch
            // above.
            setStatus(QStringLiteral(
                "On your phone, share text to Orrila or tap Send clipboard to Mac."));
        }
    } else {
        if (isTokenRefused(error))
            m_session.report(error);
        if (!scope.isCancelled()) {
            FailureWords::Said said = FailureWords::of(error);
            setStatus(std::move(said.words), std::move(said.details));
        }
    }
    // Asked again because a view may answer the signals above by selecting another phone, and busy
    // then belongs to that selection.
    if (scope.isCurrent())
        setBusy(false);
}

bool ClipboardTransfer::copyCode(const QString& code) {
    if (code.isEmpty() || !m_clipboard->writeSecret(code, m_codeLifetime))
        return false;
    // One code at a time: a newer one replaced the older on the clipboard anyway.
    m_code = code;
    // Starting a running timer restarts it: a second code copied 50 s into a 60 s lifetime still
    // gets its full 60 s.
    m_codeTimer.start(m_codeLifetime);
    emit liveCodeChanged();
    return true;
}

bool ClipboardTransfer::copyText(const QString& text) {
    return m_clipboard->writeText(text);
}

void ClipboardTransfer::copyCodeFromNote(const QString& code, const QString& activationToken) {
    // A newer choice silently replaces a code still waiting; codeNotCopied is not emitted for the
    // older one.
    m_waitingCode.clear();
    m_activationTimer.stop();
    if (code.isEmpty() || copyCode(code))
        return;
    // Already in front, the window has nothing to wait for.
    if (activationToken.isEmpty() || QGuiApplication::applicationState() == Qt::ApplicationActive) {
        emit codeNotCopied(code);
        return;
    }
    // Stored before the signal, so a window that comes forward while the signal is handled already
    // finds the code.
    m_waitingCode = code;
    m_activationTimer.start(m_activationPatience);
    emit activationRequested(activationToken);
}

void ClipboardTransfer::applicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive || m_waitingCode.isEmpty())
        return;
    m_activationTimer.stop();
    // Emptied before copying, so a further activation or timeout cannot handle the same code
    // twice.
    const QString code = std::exchange(m_waitingCode, QString());
    if (!copyCode(code))
        emit codeNotCopied(code);
}

void ClipboardTransfer::activationTimedOut() {
    if (!m_waitingCode.isEmpty())
        emit codeNotCopied(std::exchange(m_waitingCode, QString()));
}

void ClipboardTransfer::codeExpired() {
    // Whatever was copied since stays.
    m_clipboard->clearIfHolding(std::exchange(m_code, QString()));
    // m_code is already empty here, so listeners read an empty liveCode.
    emit liveCodeChanged();
}

void ClipboardTransfer::cancel() {
    // Empty until the first transfer. The generation stays unchanged here, unlike in endTransfer.
    if (m_task)
        m_task->cancel();
}
