#include "model/BrowserModel.h"

#include "text/PlatformWords.h"
#include "platform/SystemClipboard.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"

void BrowserModel::transferClipboard(BrowserModel::ClipboardAction action) {
    if (!m_client || !m_paired || m_clipboardBusy)
        return;
    const QString text = action == ClipboardAction::send ? m_clipboard->readText() : QString();
    const QUuid generation = m_selection;
    setClipboardBusy(true);
    setClipboardStatus({});
    const TaskHandle handle;
    m_clipboardTask = handle;
    runClipboard(action, text, generation, handle, m_client);
}

QCoro::Task<void> BrowserModel::runClipboard(ClipboardAction action, QString text, QUuid generation,
                                             TaskHandle handle, PhoneClient* client) {
    const QPointer<BrowserModel> self(this);
    std::exception_ptr error;
    std::optional<QString> received;
    try {
        if (action == ClipboardAction::send)
            co_await client->sendClipboard(text, handle.token());
        else
            received = co_await client->phoneClipboard(handle.token());
        if (handle.isCancelled())
            throw TaskCancelled();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || m_selection != generation)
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
        if (!handle.isCancelled())
            setClipboardStatus(describe(error));
    }
    if (m_selection == generation)
        setClipboardBusy(false);
}
