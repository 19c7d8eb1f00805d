#include "platform/QtSystemClipboard.h"

#include "platform/linux/X11Selection.h"
#include "platform/linux/X11TimestampGuard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QtSystemClipboard::QtSystemClipboard() {
    // Without it, one drop into some file managers leaves the clipboard unusable (see there).
    X11TimestampGuard::installOnApplication();
}

QString QtSystemClipboard::readText() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // Only real plain text counts: a clipboard of file URLs or images holds no text to send.
    if (data == nullptr || (!data->hasFormat(QStringLiteral("text/plain")) &&
                            !data->hasFormat(QStringLiteral("text/plain;charset=utf-8"))))
        return {};
    return data->text();
}

bool QtSystemClipboard::writeText(const QString& text) {
    return write(text, false);
}

bool QtSystemClipboard::writeSecret(const QString& text) {
    return write(text, true);
}

bool QtSystemClipboard::clearIfHolding(const QString& text) {
    if (text.isEmpty() || !holds(text))
        return false;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    return true;
}

bool QtSystemClipboard::write(const QString& text, bool secret) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    data->setText(text);
    // Offered on X11 as a target of its own name, which is what clipboard managers look for.
    if (secret)
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // The clipboard takes ownership; whatever was there before is replaced, also by an empty text.
    clipboard->setMimeData(data, QClipboard::Clipboard);
    return holds(text);
}

bool QtSystemClipboard::holds(const QString& text) const {
    // On X11 Qt keeps believing it owns a selection the server refused it, and answers with its
    // own copy of the text, so the server is asked who owns the clipboard.
    if (const std::optional<bool> owned = X11Selection::ownedByThisApplication("CLIPBOARD");
        owned && !*owned)
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data != nullptr && data->text() == text;
}
