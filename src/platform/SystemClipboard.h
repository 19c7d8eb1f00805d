#pragma once

#include <QString>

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
    // clipboard managers keep it out of their history.
    [[nodiscard]] virtual bool writeSecret(const QString& text) { return writeText(text); }
    // Empties the clipboard if it still holds exactly `text` that this program put there; true
    // when it did.
    virtual bool clearIfHolding(const QString& text) {
        return !text.isEmpty() && readText() == text && writeText({});
    }
};
