#include "platform/QtSystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QString QtSystemClipboard::readText() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // Only real plain text counts: a clipboard of file URLs or images holds no text to send.
    if (data == nullptr || (!data->hasFormat(QStringLiteral("text/plain")) &&
                            !data->hasFormat(QStringLiteral("text/plain;charset=utf-8"))))
        return {};
    return data->text();
}

void QtSystemClipboard::writeText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    // The clipboard takes ownership; whatever was there before is replaced, also by an empty text.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}
