#pragma once

#include "platform/SystemClipboard.h"

// The clipboard through Qt alone, plain text only: no mark for this machine only, no secret's
// hint, and a write counts when the clipboard reads back the text written.
class QtClipboard final : public SystemClipboard {
public:
    [[nodiscard]] QString readText() const override;
    [[nodiscard]] bool writeText(const QString& text) override;
};
