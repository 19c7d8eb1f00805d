#pragma once

#include "platform/SystemClipboard.h"

// The desktop clipboard through Qt, plain text only. Linux has no notion of text meant for this
// machine only, so written text is simply plain text; a secret also offers the password-manager
// hint that clipboard managers honour (x-kde-passwordManagerHint = "secret").
class QtSystemClipboard final : public SystemClipboard {
public:
    QtSystemClipboard();
    [[nodiscard]] QString readText() const override;
    [[nodiscard]] bool writeText(const QString& text) override;
    [[nodiscard]] bool writeSecret(const QString& text) override;
    bool clearIfHolding(const QString& text) override;

private:
    [[nodiscard]] bool write(const QString& text, bool secret);
    // Whether this program owns the clipboard, holding exactly `text`.
    [[nodiscard]] bool holds(const QString& text) const;
};
