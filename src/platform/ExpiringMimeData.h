#pragma once

#include <QDeadlineTimer>
#include <QMimeData>

// Clipboard data that stops answering once its lifetime ends. While this program owns the
// clipboard, every paste (X11 and Wayland alike) asks the owner's data for the text at that moment,
// so an expired secret is gone at its source, whatever the window system thinks of a later
// attempt to clear the clipboard and wherever the program's window is.
class ExpiringMimeData final : public QMimeData {
    Q_OBJECT

public:
    explicit ExpiringMimeData(QDeadlineTimer lifetime);

    [[nodiscard]] bool expired() const { return m_lifetime.hasExpired(); }
    // Nothing once expired: the text and every other format are withdrawn.
    [[nodiscard]] QStringList formats() const override;
    [[nodiscard]] bool hasFormat(const QString& mimeType) const override;

protected:
    [[nodiscard]] QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QDeadlineTimer m_lifetime;
};
