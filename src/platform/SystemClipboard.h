#pragma once

#include <QString>
#include <chrono>

// The system clipboard, plain text only. Where the platform can mark text as meant for this
// machine only, writeText does so.
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;
    // The plain text on the clipboard; empty when there is none.
    [[nodiscard]] virtual QString readText() const = 0;
    // Replaces the clipboard's content with `text`. True only when, afterwards, this program owns
    // the clipboard with exactly that text: a window system may refuse the write silently.
    [[nodiscard]] virtual bool writeText(const QString& text) = 0;
    // Like writeText, with the text marked as a secret where the platform has such a mark, so
    // clipboard managers keep it out of their history, and handed out for `lifetime` only: after
    // that a paste gets nothing from this program, even while it still owns the clipboard.
    [[nodiscard]] virtual bool writeSecret(const QString& text,
                                           std::chrono::milliseconds lifetime) {
        Q_UNUSED(lifetime)
        return writeText(text);
    }
    // Empties the clipboard if it still holds this program's copy of `text`; true when it did.
    // Whatever another program copied since stays.
    virtual bool clearIfHolding(const QString& text) {
        return !text.isEmpty() && readText() == text && writeText({});
    }
};
