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
        // Null while the item is destroyed (its base's destructor may still send events).
        const auto* announcement = qobject_cast<const Announcement*>(item());
        return type == QAccessible::Name && announcement != nullptr ? announcement->text()
                                                                    : QString();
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

// Its view going away is not news: the item leaves the tree before Qt Quick hides it.
Announcement::~Announcement() {
    QQuickItemPrivate::get(this)->isAccessible = false;
}

void Announcement::setText(const QString& text) {
    if (text == m_text)
        return;
    say(text);
}

void Announcement::say(const QString& text) {
    const bool changed = text != m_text;
    m_text = text;
    list();
    if (changed)
        emit textChanged();
    // A view that opens with a text shows it, and a reader finds it there: only what happens
    // while the view is shown is news.
    if (text.isEmpty() || !isComponentComplete() || m_pending)
        return;
    // Once the bindings that changed the text have settled (the view around it may be shown by
    // the same change), and once for changes in a row.
    m_pending = true;
    QMetaObject::invokeMethod(this, &Announcement::announce, Qt::QueuedConnection);
}

void Announcement::announce() {
    m_pending = false;
    list();
    if (!QQuickItemPrivate::get(this)->isAccessible)
        return;
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    // Orca speaks a notification that becomes showing. The item never stopped showing: the
    // event is sent for it alone.
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    emit said(m_text);
}

void Announcement::list() {
    QQuickItemPrivate::get(this)->isAccessible =
        !m_text.isEmpty() && window() != nullptr && isVisible();
}

void Announcement::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange && change != ItemVisibleHasChanged)
        return;
    // Qt Quick says a notification hides or shows as its view does, even while the view goes
    // away; a reader would speak the same text again, or an empty one. Out of the tree before
    // that event, back in once it has gone.
    QQuickItemPrivate::get(this)->isAccessible = false;
    QMetaObject::invokeMethod(this, &Announcement::list, Qt::QueuedConnection);
}
