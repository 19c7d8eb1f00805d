#pragma once

#include <QString>

// One thing the connection doctor found wrong, in plain words, with the command that fixes it on
// this system (several commands one per line; empty when only the user can act).
struct Finding {
    // Which check found it: "avahi", "mdns-resolution", "ufw", "firewalld", "multicast", ...
    QString check;
    QString problem;
    QString fix;
    friend bool operator==(const Finding&, const Finding&) = default;
};
