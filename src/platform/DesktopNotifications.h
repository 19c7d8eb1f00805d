#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The desktop's notifications: a short note shown outside the window, with buttons. Where the
// desktop has no notification service, show() does nothing.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    struct Action {
        // Handed back by actionInvoked when the user chooses this button.
        QString key;
        QString label;
    };
    struct Note {
        // Plain text, one line.
        QString summary;
        // Plain text; whatever the desktop would take for markup is shown literally.
        QString body;
        QList<Action> actions;
    };

    using QObject::QObject;

    virtual void show(const Note& note) = 0;

signals:
    // The user chose the action `key` of a note this object showed, while it was still shown.
    // `activationToken` lets the window come forward (xdg-activation on Wayland, a startup id on
    // X11), which a desktop may allow only with it; empty when the desktop sent none.
    void actionInvoked(const QString& key, const QString& activationToken);
};
