/*
 * Moves clipboard text between the desktop and the phone, one transfer at a time. The guard and
 * the text are settled before the task starts; the coroutine then waits for the phone and turns
 * the outcome into a status. The task scope decides after the wait whether that outcome still
 * belongs to the current selection.
 */
#include "model/BrowserModel.h"

#include "platform/PlatformWords.h"
#include "platform/SystemClipboard.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"

void BrowserModel::transferClipboard(BrowserModel::ClipboardAction action) {
    if (!m_client || !m_paired || m_clipboardBusy)
        return;
    // Read before the wait, so what is sent is the text held when the command was given.
    const QString text = action == ClipboardAction::send ? m_clipboard->readText() : QString();
    TaskScope scope =
        TaskScope::start(*this, m_selection, m_clipboardTask, &BrowserModel::setClipboardBusy);
    setClipboardStatus({});
    runClipboard(action, text, std::move(scope), m_client);
}

QCoro::Task<void> BrowserModel::runClipboard(ClipboardAction action, QString text, TaskScope scope,
                                             PhoneClient* client) {
    std::exception_ptr error;
    std::optional<QString> received;
    bool current = false;
    try {
        if (action == ClipboardAction::send)
            co_await client->sendClipboard(text, scope.token());
        else
            received = co_await client->phoneClipboard(scope.token());
        current = scope.resumed();
    } catch (...) {
        error = std::current_exception();
        current = scope.isCurrent();
    }
    // An outdated transfer leaves the status and the busy flag to whatever replaced it.
    if (!current)
        co_return;

    if (!error) {
        if (action == ClipboardAction::send) {
            setClipboardStatus(QStringLiteral("Copied on phone."));
        } else if (received) {
            // Success only when the desktop's clipboard really holds the text now.
            setClipboardStatus(m_clipboard->writeText(*received) ? PlatformWords::copiedHere()
                                                                 : PlatformWords::copyRefused());
        } else {
            setClipboardStatus(QStringLiteral(
                "On your phone, share text to Orrila or tap Send clipboard to Mac."));
        }
    } else {
        if (isUnauthorized(error))
            report(error);
        if (!scope.isCancelled())
            setClipboardStatus(describe(error));
    }
    // Asked again because the signals of the calls above may have led to another selection, whose
    // busy flag must stay.
    if (scope.isCurrent())
        setClipboardBusy(false);
}
