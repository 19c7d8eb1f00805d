#pragma once

#include "platform/SystemClipboard.h"

// The desktop clipboard through Qt, plain text only. Linux has no notion of text meant for this
// machine only, so written text is simply plain text.
class QtSystemClipboard final : public SystemClipboard {
public:
    [[nodiscard]] QString readText() const override;
    void writeText(const QString& text) override;
};
