#include "ui/Announcement.h"

#include "ui/QuickItemAccessible.h"

#include <QAccessible>
#include <QtQuick/private/qquickitem_p.h>

namespace {

// The item as a notification whose name is its text.
class AnnouncementAccessible : public QuickItemAccessible {
public:
    using QuickItemAccessible::QuickItemAccessible;

    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Notification; }
    [[nodiscard]] QString text(QAccessible::Text type) const override {
        return type == QAccessible::Name ? static_cast<Announcement*>(item())->text() : QString();
    }
};

QAccessibleInterface* announcementAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("Announcement"))
        return nullptr;
    auto* item = static_cast<Announcement*>(object);
    if (!QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new AnnouncementAccessible(item);
}

} // namespace

void installAnnouncementAccessible() {
    QAccessible::installFactory(announcementAccessible);
}

Announcement::Announcement(QQuickItem* parent) : QQuickItem(parent) {}

void Announcement::setText(const QString& text) {
    if (text == m_text)
        return;
    say(text);
}

void Announcement::say(const QString& text) {
    const bool changed = text != m_text;
    m_text = text;
    // In the tree only while there is something to say.
    QQuickItemPrivate::get(this)->isAccessible = !text.isEmpty();
    if (changed)
        emit textChanged();
    // A view that opens with a text shows it, and a reader finds it there: only what happens
    // while the view is shown is news.
    if (text.isEmpty() || !isComponentComplete())
        return;
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    // Orca speaks a notification that becomes showing. The item never stopped showing: the
    // event is sent for it alone.
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    emit said(text);
}
