#pragma once

#include "platform/SystemCheck.h"
#include "platform/linux/doctor/SystemFacts.h"

// Reads what the connection doctor's checks need. Called off the main thread; may take a few
// seconds (every command has a short timeout). Reads only: it never changes the system.
class SystemReader {
public:
    using PhoneAddress = SystemCheck::PhoneAddress;

    virtual ~SystemReader() = default;
    virtual SystemFacts read(const QList<PhoneAddress>& phones) = 0;
};
