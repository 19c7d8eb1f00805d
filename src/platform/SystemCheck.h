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

    virtual ~SystemCheck() = default;
    // Every failing check, in the order a user would fix them.
    virtual QList<Finding> findings(const QList<PhoneAddress>& phones) = 0;
};
