#pragma once

#include <QObject>
#include <QString>

// The line under the grid that tells the user how a drag of a tile is going.
class DragHints : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString dragMessage READ dragMessage NOTIFY dragMessageChanged)

public:
    // The plural ones are for a drag of several selected tiles.
    enum class DragStatus { preparing, ready, idle, preparingMany, readyMany };
    Q_ENUM(DragStatus)

    explicit DragHints(QObject* parent = nullptr);

    [[nodiscard]] QString dragMessage() const { return m_message; }

    void setDragStatus(DragHints::DragStatus status);

signals:
    void dragMessageChanged();

private:
    void setMessage(QString text);

    QString m_message;
};
