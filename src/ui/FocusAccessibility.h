#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Tells assistive technology that the focus moved to an item that does not hold the keyboard
// itself: a grid's tile, while the grid takes the keys. Qt Quick sends a focus event only for
// the item with the active focus, and screen readers follow focus events, not the focused state.
class FocusAccessibility : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE void moved(QQuickItem* item);
};
