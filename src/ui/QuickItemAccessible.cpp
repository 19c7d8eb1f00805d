#include "ui/QuickItemAccessible.h"

#include <QtQuick/private/qquickitem_p.h>

QAccessible::State QuickItemAccessible::state() const {
    QAccessible::State state = QAccessibleQuickItem::state();
    if (!item()->isEnabled())
        state.disabled = true;
    return state;
}

QStringList QuickItemAccessible::actionNames() const {
    QStringList names = QAccessibleQuickItem::actionNames();
    names.removeDuplicates();
    return names;
}

namespace {

// Answers where Qt Quick's factory does (at the QQuickItem level of the class chain, for items
// that are accessible); factories installed later are asked first.
QAccessibleInterface* quickItemAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("QQuickItem"))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new QuickItemAccessible(item);
}

} // namespace

void installQuickItemAccessible() {
    QAccessible::installFactory(quickItemAccessible);
}
