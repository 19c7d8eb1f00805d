/*
 * Presents a Qt Quick text item to assistive technology as an editable text field.
 * TextAccessibility::makeEditable is the way in: it replaces the interface cached for the item
 * with one of these, and Qt then reaches the text, editing and action parts through
 * interface_cast. No text is copied here; reads and writes go to the item's properties by name,
 * such as "text", "cursorPosition" and "selectionStart", and selecting calls its "select" and
 * "deselect" methods. Insertions and deletions both pass through replaceText, which clamps the
 * offsets and leaves read-only items alone.
 */
#include "EditableTextAccessible.h"

#include <QQuickWindow>
#include <algorithm>
#include <utility>

EditableTextAccessible::EditableTextAccessible(QQuickItem* input, QString name)
    : QAccessibleObject(input), m_name(std::move(name)) {}

QQuickItem* EditableTextAccessible::input() const {
    // QAccessibleObject holds the item through a guarded pointer, so this turns null once the item
    // is destroyed while the interface still exists. Callers must check it before use.
    return qobject_cast<QQuickItem*>(object());
}

QString EditableTextAccessible::value() const {
    return input() != nullptr ? input()->property("text").toString() : QString();
}

QWindow* EditableTextAccessible::window() const {
    return input() != nullptr ? input()->window() : nullptr;
}

// The nearest enclosing item Qt Quick exposes, or the window.
QAccessibleInterface* EditableTextAccessible::parent() const {
    QQuickItem* item = input();
    if (item == nullptr)
        return nullptr;
    QQuickWindow* window = item->window();
    for (QQuickItem* above = item->parentItem(); above != nullptr; above = above->parentItem()) {
        // The content item stands for the window itself, so the climb ends here with the window's
        // interface. Ancestors below it that have no interface are skipped.
        if (window != nullptr && above == window->contentItem())
            return QAccessible::queryAccessibleInterface(window);
        if (QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(above))
            return interface;
    }
    return nullptr;
}

QAccessibleInterface* EditableTextAccessible::child(int /*index*/) const {
    return nullptr;
}

int EditableTextAccessible::childCount() const {
    return 0;
}

int EditableTextAccessible::indexOfChild(const QAccessibleInterface* /*child*/) const {
    return -1;
}

QString EditableTextAccessible::text(QAccessible::Text type) const {
    switch (type) {
    case QAccessible::Name:
        return m_name;
    case QAccessible::Value:
        return value();
    default:
        return {};
    }
}

void EditableTextAccessible::setText(QAccessible::Text type, const QString& text) {
    if (type == QAccessible::Value && input() != nullptr)
        input()->setProperty("text", text);
}

QRect EditableTextAccessible::rect() const {
    QQuickItem* item = input();
    if (item == nullptr || item->window() == nullptr || !item->isVisible())
        return {};
    const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
    // Rounds outwards to whole pixels so that no edge is cut off: a left edge at 10.4 with a width
    // of 20.2 gives 10 to 31, a width of 21.
    return QRectF(topLeft, QSizeF(item->width(), item->height())).toAlignedRect();
}

QAccessible::Role EditableTextAccessible::role() const {
    return QAccessible::EditableText;
}

QAccessible::State EditableTextAccessible::state() const {
    QAccessible::State state;
    QQuickItem* item = input();
    if (item == nullptr) {
        state.invalid = true;
        return state;
    }
    // An item without a readOnly property counts as editable, because an invalid QVariant converts
    // to false.
    state.editable = !item->property("readOnly").toBool();
    state.readOnly = !state.editable;
    state.selectableText = true;
    state.focusable = item->isEnabled();
    state.focused = item->hasActiveFocus();
    state.disabled = !item->isEnabled();
    state.invisible =
        !item->isVisible() || item->window() == nullptr || !item->window()->isVisible();
    return state;
}

void* EditableTextAccessible::interface_cast(QAccessible::InterfaceType type) {
    switch (type) {
    case QAccessible::TextInterface:
        // Each cast moves the pointer to the matching base class before it becomes void*.
        // Returning plain this would lose that offset, and the caller would use the wrong base.
        return static_cast<QAccessibleTextInterface*>(this);
    case QAccessible::EditableTextInterface:
        return static_cast<QAccessibleEditableTextInterface*>(this);
    case QAccessible::ActionInterface:
        return static_cast<QAccessibleActionInterface*>(this);
    default:
        return nullptr;
    }
}

void EditableTextAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
    // At most one selection exists, at index 0. Any other index, or no selection, leaves both
    // offsets at 0.
    if (selectionIndex == 0 && selectionCount() == 1) {
        *startOffset = input()->property("selectionStart").toInt();
        *endOffset = input()->property("selectionEnd").toInt();
    }
}

int EditableTextAccessible::selectionCount() const {
    QQuickItem* item = input();
    // Equal ends mean nothing is selected; a start of 3 and an end of 7 count as one selection.
    return item != nullptr && item->property("selectionStart").toInt() !=
                                  item->property("selectionEnd").toInt()
               ? 1
               : 0;
}

void EditableTextAccessible::addSelection(int startOffset, int endOffset) {
    // With room for a single selection, adding one replaces the current one.
    setSelection(0, startOffset, endOffset);
}

void EditableTextAccessible::removeSelection(int /*selectionIndex*/) {
    if (input() != nullptr)
        QMetaObject::invokeMethod(input(), "deselect");
}

void EditableTextAccessible::setSelection(int /*selectionIndex*/, int startOffset, int endOffset) {
    if (input() != nullptr)
        QMetaObject::invokeMethod(input(), "select", Q_ARG(int, startOffset),
                                  Q_ARG(int, endOffset));
}

int EditableTextAccessible::cursorPosition() const {
    return input() != nullptr ? input()->property("cursorPosition").toInt() : 0;
}

void EditableTextAccessible::setCursorPosition(int position) {
    if (input() != nullptr)
        input()->setProperty("cursorPosition", position);
}

QString EditableTextAccessible::text(int startOffset, int endOffset) const {
    const QString all = value();
    // A negative or too large end means the end of the text: for "hello", 1 and -1 give "ello". A
    // start that is negative or past the end gives an empty string.
    if (endOffset < 0 || endOffset > all.size())
        endOffset = int(all.size());
    if (startOffset < 0 || startOffset > endOffset)
        return {};
    return all.mid(startOffset, endOffset - startOffset);
}

int EditableTextAccessible::characterCount() const {
    // Counts UTF-16 units, the same units the offsets use, so a character outside the basic plane
    // counts as two.
    return int(value().size());
}

QRect EditableTextAccessible::characterRect(int /*offset*/) const {
    return {};
}

int EditableTextAccessible::offsetAtPoint(const QPoint& /*point*/) const {
    return -1;
}

void EditableTextAccessible::scrollToSubstring(int /*startIndex*/, int /*endIndex*/) {}

QString EditableTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    return {};
}

void EditableTextAccessible::deleteText(int startOffset, int endOffset) {
    // An empty replacement removes the range, with the clamping and read-only check of
    // replaceText.
    replaceText(startOffset, endOffset, QString());
}

void EditableTextAccessible::insertText(int offset, const QString& text) {
    // Equal offsets make an empty range, so nothing is removed and the text goes in at that point.
    replaceText(offset, offset, text);
}

void EditableTextAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    QQuickItem* item = input();
    if (item == nullptr || item->property("readOnly").toBool())
        return;
    QString all = value();
    startOffset = std::clamp(startOffset, 0, int(all.size()));
    // The start is clamped first and then serves as the lower bound, which keeps the length from
    // going negative and the bounds valid for std::clamp. For "hello", 9 and 2 become 5 and 5, so
    // the text is appended.
    endOffset = std::clamp(endOffset, startOffset, int(all.size()));
    all.replace(startOffset, endOffset - startOffset, text);
    item->setProperty("text", all);
}

QStringList EditableTextAccessible::actionNames() const {
    return {setFocusAction()};
}

void EditableTextAccessible::doAction(const QString& actionName) {
    if (actionName == setFocusAction() && input() != nullptr)
        input()->forceActiveFocus(Qt::OtherFocusReason);
}

QStringList EditableTextAccessible::keyBindingsForAction(const QString& /*actionName*/) const {
    return {};
}

void TextAccessibility::makeEditable(QQuickItem* input, const QString& name) {
    if (input == nullptr)
        return;
    // One interface per object: the cache keeps whichever was registered for it.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(input))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // The accessibility cache takes ownership of the new interface, so nothing here deletes it.
    // The earlier one has to be gone first, and the query above may itself have created a default
    // one.
    QAccessible::registerAccessibleInterface(new EditableTextAccessible(input, name));
}
