#pragma once

#include "platform/SystemClipboard.h"

#include <QPointer>
#include <functional>
#include <memory>

class QMimeData;
class QObject;

// The desktop clipboard through Qt, plain text only. Linux has no notion of text meant for this
// machine only, so written text is simply plain text; a secret also offers the password-manager
// hint that clipboard managers honour (x-kde-passwordManagerHint = "secret"), and stops answering
// pastes when its lifetime ends.
//
// A write counts only when the window system made this program the clipboard's owner: on X11 the
// server is asked, on Wayland the compositor's answer to the change is awaited.
class QtSystemClipboard final : public SystemClipboard {
public:
    QtSystemClipboard();
    ~QtSystemClipboard() override;
    [[nodiscard]] QString readText() const override;
    [[nodiscard]] bool writeText(const QString& text) override;
    [[nodiscard]] bool writeSecret(const QString& text,
                                   std::chrono::milliseconds lifetime) override;
    // On Wayland the clipboard is emptied only once the window has had input since the write,
    // while it has the keyboard focus; until then the expired secret's data stays the selection
    // and answers nothing, and the clearing waits for that input (see the source).
    bool clearIfHolding(const QString& text) override;

private:
    [[nodiscard]] bool write(QMimeData* data, const QString& text);
    // Whether the clipboard still holds this program's own data for `text`.
    [[nodiscard]] bool holds(const QString& text) const;

    QPointer<QMimeData> m_written;
    QString m_writtenText;
    // Wayland only: watches the application's input, for a clearing that must wait for it.
    std::unique_ptr<QObject> m_input;
};
