#pragma once

#include "platform/Finding.h"

#include <optional>

// What the system bus says about the Avahi daemon.
struct AvahiFacts {
    bool systemBusReachable = false;
    bool daemonOnBus = false; // someone owns org.freedesktop.Avahi
    bool daemonInstalled = false;
};

// The Avahi daemon finds the phone; without it (or without the bus to ask it) nothing shows up.
std::optional<Finding> avahiFinding(const AvahiFacts& facts, const QString& osRelease);
