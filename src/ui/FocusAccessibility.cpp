/*
 * Sends an accessibility focus event for an item, ignoring null items and inactive accessibility.
 */
#include "ui/FocusAccessibility.h"

#include <QAccessible>

void FocusAccessibility::moved(QQuickItem* item) {
    if (item == nullptr || !QAccessible::isActive())
        return;
    QAccessibleEvent event(item, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}
