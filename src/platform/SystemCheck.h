#pragma once

#include "platform/Finding.h"

#include <QList>

// The connection doctor's checks of this system: why a phone does not show up, in findings the
// window shows. Each platform has its own (makeSystemCheck). Called off the main thread; may take
// a few seconds. It only reads; it never changes the system.
class SystemCheck {
public:
    // A phone found so far, tried for a connection.
    struct PhoneAddress {
        QString name;
        QString host;
        quint16 port = 0;
    };

    // What the program saw itself, which no reading of the system tells.
    struct Seen {
        QList<PhoneAddress> phones;
        // A phone answered a question sent to its address, but its announcements never arrived.
        bool multicastFiltered = false;
    };

    virtual ~SystemCheck() = default;
    // Every failing check, in the order a user would fix them.
    virtual QList<Finding> findings(const Seen& seen) = 0;
};
