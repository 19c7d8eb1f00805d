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

    // What a drag of a tile went through; the hint follows. `many`: a selection of several.
    // A press: whatever the last drag said goes.
    void pressed() { setDragStatus(DragStatus::idle); }
    // The drag waits for its originals, the button still down.
    void waiting(bool many) {
        setDragStatus(many ? DragStatus::preparingMany : DragStatus::preparing);
    }
    // The drag runs with its files.
    void dragging() { setDragStatus(DragStatus::idle); }
    // The files came after the button went up: the user drags again.
    void filesReady(bool many) { setDragStatus(many ? DragStatus::readyMany : DragStatus::ready); }
    // The files will not come; the model has said why.
    void filesMissing() { setDragStatus(DragStatus::idle); }

signals:
    void dragMessageChanged();

private:
    void setMessage(QString text);

    QString m_message;
};
