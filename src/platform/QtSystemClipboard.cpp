#include "platform/QtSystemClipboard.h"

#include "platform/ExpiringMimeData.h"
#include "platform/Log.h"
#include "platform/linux/WaylandClient.h"
#include "platform/linux/X11Selection.h"
#include "platform/linux/X11TimestampGuard.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>

namespace {

// Whether the application had input since a write, and what to do at the next. Every press
// carries a new input serial, and GNOME's compositor takes a selection change only from the
// focused client with a serial newer than that of the selection it replaces. Asked with an older
// one it refuses, yet Qt drops this program's data source all the same, and the compositor's
// clipboard keeper then puts back the copy it took when the source became the selection.
class InputWatch final : public QObject {
public:
    InputWatch() { qApp->installEventFilter(this); }

    void written() {
        m_seen = false;
        m_next = nullptr;
    }
    [[nodiscard]] bool seen() const { return m_seen; }
    void atNext(std::function<void()> then) { m_next = std::move(then); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool press =
            (type == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) ||
            type == QEvent::MouseButtonPress || type == QEvent::TouchBegin;
        if (press) {
            m_seen = true;
            // After the press has been handled: Qt has its serial by then, whatever the handler
            // does.
            if (m_next)
                QTimer::singleShot(0, this, std::exchange(m_next, nullptr));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
    std::function<void()> m_next;
};

} // namespace

QtSystemClipboard::QtSystemClipboard() {
    // Without it, one drop into some file managers leaves the clipboard unusable (see there).
    X11TimestampGuard::installOnApplication();
    if (WaylandClient::active())
        m_input = std::make_unique<InputWatch>();
}

QtSystemClipboard::~QtSystemClipboard() = default;

QString QtSystemClipboard::readText() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // Only real plain text counts: a clipboard of file URLs or images holds no text to send.
    if (data == nullptr || (!data->hasFormat(QStringLiteral("text/plain")) &&
                            !data->hasFormat(QStringLiteral("text/plain;charset=utf-8"))))
        return {};
    return data->text();
}

bool QtSystemClipboard::writeText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    return write(data, text);
}

bool QtSystemClipboard::writeSecret(const QString& text, std::chrono::milliseconds lifetime) {
    auto* data = new ExpiringMimeData(QDeadlineTimer(lifetime));
    data->setText(text);
    // Offered on X11 as a target of its own name, which is what clipboard managers look for.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    return write(data, text);
}

bool QtSystemClipboard::clearIfHolding(const QString& text) {
    if (text.isEmpty() || !holds(text))
        return false;
    auto* input = static_cast<InputWatch*>(m_input.get());
    if (input != nullptr && (!input->seen() || QGuiApplication::focusWindow() == nullptr)) {
        // The expired secret answers nothing meanwhile.
        input->atNext([this, text] { clearIfHolding(text); });
        return false;
    }
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    return true;
}

bool QtSystemClipboard::write(QMimeData* data, const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (auto* input = static_cast<InputWatch*>(m_input.get())) {
        // Without the keyboard focus no compositor answers the change, so it would never count;
        // yet Qt would drop the data it owns now, an expired secret's included, which GNOME's
        // clipboard keeper would then put back.
        if (QGuiApplication::focusWindow() == nullptr) {
            delete data;
            return false;
        }
        input->written();
    }
    // The clipboard takes ownership; whatever was there before is replaced, also by an empty text.
    const std::optional<bool> taken = WaylandClient::confirmSelection(
        [&] { clipboard->setMimeData(data, QClipboard::Clipboard); });
    m_written = data;
    m_writtenText = text;
    const bool held = holds(text);
    qCDebug(lcPlatform) << "Clipboard write: taken" << taken.value_or(true) << "held" << held;
    return taken.value_or(true) && held;
}

bool QtSystemClipboard::holds(const QString& text) const {
    // On X11 Qt keeps believing it owns a selection the server refused it, and answers with its
    // own copy of the text, so the server is asked who owns the clipboard.
    if (const std::optional<bool> owned = X11Selection::ownedByThisApplication("CLIPBOARD");
        owned && !*owned)
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // An expired secret answers nothing, but it is still this program's.
    return data != nullptr && data == m_written && m_writtenText == text;
}
