#pragma once

#include "platform/Finding.h"

#include <optional>

// Whether `.local` names resolve through the system resolver.
struct NameResolutionFacts {
    std::optional<QString> nsswitch; // /etc/nsswitch.conf; absent when missing or unreadable
    bool nssMdnsInstalled = false;   // a libnss_mdns*.so.2 is on the system
};

// The phone is reached by its `.local` name: that needs the mdns module in the hosts line.
std::optional<Finding> nameResolutionFinding(const NameResolutionFacts& facts,
                                             const QString& osRelease);

// The hosts line's sources ("files", "mdns4_minimal", "[NOTFOUND=return]", ...), or absent.
std::optional<QStringList> hostsSources(const QString& nsswitch);
