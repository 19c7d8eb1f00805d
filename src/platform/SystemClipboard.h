#pragma once

#include <QString>

// The system clipboard, plain text only. Where the platform can mark text as meant for this
// machine only, writeText does so.
class SystemClipboard {
public:
    virtual ~SystemClipboard() = default;
    // The plain text on the clipboard; empty when there is none.
    [[nodiscard]] virtual QString readText() const = 0;
    virtual void writeText(const QString& text) = 0;
};
