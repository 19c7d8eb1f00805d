/*
 * Turns the caller's one flag into a fixed finding, or into nothing when it is false; no measuring
 * happens here, so the flag has to be settled beforehand.
 */
#include "platform/linux/doctor/MulticastRule.h"

std::optional<Finding> multicastFinding(bool filtered) {
    if (!filtered)
        return std::nullopt;
    return Finding{QStringLiteral("multicast"),
                   QStringLiteral("The phone answers at its address, but its announcements never "
                                  "arrive: this network seems to filter multicast (guest "
                                  "networks, mesh access points and IGMP snooping often do). "
                                  "Connect by address, or allow multicast on the router."),
                   {}};
}
