/*
 * Turns the state of a drag into the one line of text shown for it, held in a single string that
 * setMessage hands to updateProperty together with its change signal.
 */
#include "model/DragHints.h"

#include "model/ChangeNotifier.h"
#include "model/PhoneSession.h"

DragHints::DragHints(PhoneSession& session, QObject* parent) : QObject(parent) {
    // A new selection goes the same way as idle, so a hint about the previous phone's tile does
    // not outlive it.
    connect(&session, &PhoneSession::selectionStarted, this,
            [this] { setDragStatus(DragStatus::idle); });
}

void DragHints::setDragStatus(DragHints::DragStatus status) {
    // No default branch: an enumerator added without a case here would leave the previous text
    // standing.
    switch (status) {
    case DragStatus::preparing:
        setMessage(QStringLiteral("Downloading original. Keep holding to drag."));
        break;
    case DragStatus::ready:
        setMessage(QStringLiteral("Original ready. Drag again to share."));
        break;
    case DragStatus::preparingMany:
        setMessage(QStringLiteral("Downloading originals. Keep holding to drag."));
        break;
    case DragStatus::readyMany:
        setMessage(QStringLiteral("Originals ready. Drag again to share."));
        break;
    case DragStatus::idle:
        setMessage({});
        break;
    }
}

void DragHints::setMessage(QString text) {
    updateProperty(*this, m_message, std::move(text), &DragHints::dragMessageChanged);
}
