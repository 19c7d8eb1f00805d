#include "platform/linux/LinuxClipboard.h"

#include "platform/ExpiringMimeData.h"
#include "platform/Log.h"
#include "platform/linux/WaylandClient.h"
#include "platform/linux/X11Selection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QString LinuxClipboard::readText() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Under mutter Qt's data device hears of no other program's selection (see the watch). What
    // this program copied Qt has itself; asked through the compositor, Qt would have to answer on
    // this thread, which waits.
    if (!clipboard->ownsClipboard()) {
        if (const std::optional<QString> text = m_selection.readText())
            return *text;
    }
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    // Only real plain text counts: a clipboard of file URLs or images holds no text to send.
    if (data == nullptr || (!data->hasFormat(QStringLiteral("text/plain")) &&
                            !data->hasFormat(QStringLiteral("text/plain;charset=utf-8"))))
        return {};
    return data->text();
}

bool LinuxClipboard::writeText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    return write(data, text);
}

bool LinuxClipboard::writeSecret(const QString& text, std::chrono::milliseconds lifetime) {
    auto* data = new ExpiringMimeData(QDeadlineTimer(lifetime));
    data->setText(text);
    // Offered on X11 as a target of its own name, which is what clipboard managers look for.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    return write(data, text);
}

bool LinuxClipboard::clearIfHolding(const QString& text) {
    // On Wayland any change drops this program's data source, also one the compositor refuses
    // (GNOME's, without a fresh input serial of the focused client), and GNOME's clipboard keeper
    // then puts back the copy it took when the source became the selection: an expired secret
    // would be pasteable again. Its source, which answers nothing, stays the selection instead.
    if (text.isEmpty() || WaylandClient::active() || !holds(text))
        return false;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    return true;
}

bool LinuxClipboard::write(QMimeData* data, const QString& text) {
    // Without the keyboard focus no compositor answers the change, so it would never count; yet
    // Qt would drop the data it owns now, an expired secret's included (see clearIfHolding). A
    // seat without a keyboard gives no client the focus: there the compositor decides.
    if (WaylandClient::active() && QGuiApplication::focusWindow() == nullptr &&
        m_selection.seatHasKeyboard().value_or(true)) {
        qCDebug(lcPlatform) << "Clipboard write not tried: no window has the keyboard focus";
        delete data;
        return false;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard takes ownership; whatever was there before is replaced, also by an empty text.
    const std::optional<bool> taken =
        m_selection.confirm(data, [&] { clipboard->setMimeData(data, QClipboard::Clipboard); });
    m_written = data;
    m_writtenText = text;
    const bool held = holds(text);
    qCDebug(lcPlatform) << "Clipboard write: taken" << taken.value_or(true) << "held" << held;
    return taken.value_or(true) && held;
}

bool LinuxClipboard::holds(const QString& text) const {
    // On X11 Qt keeps believing it owns a selection the server refused it, and answers with its
    // own copy of the text, so the server is asked who owns the clipboard.
    if (const std::optional<bool> owned = X11Selection::ownedByThisApplication("CLIPBOARD");
        owned && !*owned)
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // An expired secret answers nothing, but it is still this program's.
    return data != nullptr && data == m_written && m_writtenText == text;
}
