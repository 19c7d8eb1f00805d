#pragma once

#include <QtQuick/private/qaccessiblequickitem_p.h>

// Qt Quick's interface for an item, with the state Qt 6.4 leaves out: a disabled control is
// announced as unavailable instead of as a button that silently does nothing.
class QuickItemAccessible : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    [[nodiscard]] QAccessible::State state() const override;
};

// Puts the interface above in front of Qt Quick's own, for every item it would expose. Call once
// an application object exists: destroying one drops the installed factories.
void installQuickItemAccessible();
