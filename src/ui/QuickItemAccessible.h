#pragma once

#include <QtQuick/private/qaccessiblequickitem_p.h>

// Qt Quick's interface for an item, as Qt 6.4 should give it: a disabled control is announced as
// unavailable instead of as a button that silently does nothing, and a scroll bar lists each of
// its actions once.
class QuickItemAccessible : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] QStringList actionNames() const override;
};

// Puts the interface above in front of Qt Quick's own, for every item it would expose. Call once
// an application object exists: destroying one drops the installed factories.
void installQuickItemAccessible();
