/*
 * Forwards text to a clipboard it owns; while it holds none, as after useClipboard with null, the
 * next copyText creates the desktop's and keeps it for later copies.
 */
#include "ui/ClipboardCopy.h"

#include "platform/PlatformServices.h"

ClipboardCopy::ClipboardCopy(std::unique_ptr<SystemClipboard> clipboard, QObject* parent)
    : QObject(parent), m_clipboard(std::move(clipboard)) {}

ClipboardCopy::~ClipboardCopy() = default;

bool ClipboardCopy::copyText(const QString& text) {
    if (!m_clipboard)
        m_clipboard = makeSystemClipboard();
    return m_clipboard->writeText(text);
}

void ClipboardCopy::useClipboard(std::unique_ptr<SystemClipboard> clipboard) {
    m_clipboard = std::move(clipboard);
}
