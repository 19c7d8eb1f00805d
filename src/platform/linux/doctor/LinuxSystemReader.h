#pragma once

#include "platform/linux/doctor/SystemReader.h"

// Reads this system: files under /etc, firewall-cmd, nft and iptables-save where they answer
// without root, the system bus, the kernel's interfaces, and a lookup and a connection attempt
// per found phone.
class LinuxSystemReader : public SystemReader {
public:
    SystemFacts read(const QList<PhoneAddress>& phones) override;
};
