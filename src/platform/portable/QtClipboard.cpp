#include "platform/portable/QtClipboard.h"

#include "platform/PlatformServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QString QtClipboard::readText() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // Only real plain text counts: a clipboard of file URLs or images holds no text to send.
    if (data == nullptr || !data->hasText())
        return {};
    return data->text();
}

bool QtClipboard::writeText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == text;
}

std::unique_ptr<SystemClipboard> makeSystemClipboard() {
    return std::make_unique<QtClipboard>();
}
