#pragma once

#include <QObject>
#include <QString>

class PhoneSession;

// The line under the grid that tells the user how a drag of a tile is going.
class DragHints : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString dragMessage READ dragMessage NOTIFY dragMessageChanged)

public:
    // The plural ones are for a drag of several selected tiles.
    enum class DragStatus { preparing, ready, idle, preparingMany, readyMany };
    Q_ENUM(DragStatus)

    // Cleared on every new selection of `session`.
    explicit DragHints(PhoneSession& session, QObject* parent = nullptr);

    [[nodiscard]] QString dragMessage() const { return m_message; }

    void setDragStatus(DragHints::DragStatus status);

signals:
    void dragMessageChanged();

private:
    void setMessage(QString text);

    QString m_message;
};
