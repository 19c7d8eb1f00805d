#pragma once

#include "platform/SystemClipboard.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The one action the views take without the model: copying text they show (an SMS, a command the
// connection doctor offers) onto the desktop's clipboard.
class ClipboardCopy : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // A null clipboard takes the desktop's when the first copy is made.
    explicit ClipboardCopy(std::unique_ptr<SystemClipboard> clipboard = {},
                           QObject* parent = nullptr);
    ~ClipboardCopy() override;

    // Plain text onto the desktop's clipboard; false when the clipboard did not take it.
    Q_INVOKABLE bool copyText(const QString& text);
    // Another clipboard for the copies from now on (tests); null takes the desktop's.
    void useClipboard(std::unique_ptr<SystemClipboard> clipboard);

private:
    std::unique_ptr<SystemClipboard> m_clipboard;
};
