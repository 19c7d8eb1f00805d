#pragma once

#include "platform/SystemClipboard.h"
#include "platform/linux/WaylandSelectionWatch.h"

#include <QMimeData>
#include <QPointer>

// The Linux desktop's clipboard (X11 or Wayland) through Qt, plain text only. Linux has no notion
// of text meant for this machine only, so written text is simply plain text; a secret also offers
// the password-manager hint that clipboard managers honour (x-kde-passwordManagerHint = "secret"),
// and stops answering pastes when its lifetime ends.
//
// A write counts only when the window system made this program the clipboard's owner: on X11 the
// server is asked, on Wayland the compositor's answer to the change is awaited.
class LinuxClipboard final : public SystemClipboard {
public:
    [[nodiscard]] QString readText() const override;
    [[nodiscard]] bool writeText(const QString& text) override;
    [[nodiscard]] bool writeSecret(const QString& text,
                                   std::chrono::milliseconds lifetime) override;
    // Never on Wayland, where the expired secret's data stays the selection and answers nothing
    // (see the source).
    bool clearIfHolding(const QString& text) override;

private:
    [[nodiscard]] bool write(QMimeData* data, const QString& text);
    // Whether the clipboard still holds this program's own data for `text`.
    [[nodiscard]] bool holds(const QString& text) const;

    // Made with the clipboard, before the window has the keyboard; reading dispatches its queue.
    mutable WaylandSelectionWatch m_selection;
    QPointer<QMimeData> m_written;
    QString m_writtenText;
};
