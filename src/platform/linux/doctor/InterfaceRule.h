#pragma once

#include "platform/Finding.h"

#include <QList>
#include <optional>

// One network interface as the kernel reports it.
struct InterfaceFacts {
    QString name;
    bool up = false;
    bool running = false;
    bool multicast = false;
    bool loopback = false;
    bool hasAddress = false;
};

// The interfaces mDNS can use: up, carrying an address, with multicast on (loopback aside).
QStringList mdnsInterfaces(const QList<InterfaceFacts>& interfaces);

// No interface mDNS can use. `networkManager`: nmcli is there to connect with.
std::optional<Finding> interfaceFinding(const QList<InterfaceFacts>& interfaces,
                                        bool networkManager);
