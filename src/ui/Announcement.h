#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// A status or an error said to a screen reader where the window shows it. Qt 6.4 has no call to
// announce a text, and Orca speaks a name change only on the object it has in focus: this item
// is a notification that shows itself anew with each new text, which Orca speaks wherever the
// focus is. Empty, it is left out of the accessibility tree.
class Announcement : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Said each time it changes to a text that is not empty; a binding evaluated again to the
    // same text says nothing.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit Announcement(QQuickItem* parent = nullptr);
    ~Announcement() override;

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    // Says the text even when it is the one said last: the same news again. Said once the
    // event loop turns, and only while shown.
    Q_INVOKABLE void say(const QString& text);

signals:
    void textChanged();
    // The text was handed to assistive technology.
    void said(const QString& text);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    // In the tree while it has a text and is shown.
    void list();
    void announce();

    QString m_text;
    bool m_pending = false;
};

// Gives announcements their interface (a notification named by the text); call where the other
// accessibility factories are installed.
void installAnnouncementAccessible();
