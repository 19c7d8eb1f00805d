#pragma once

#include "platform/Finding.h"

#include <optional>

// A phone that answers a question sent to its address while its announcements never arrive: the
// network between drops multicast (guest networks, mesh access points, IGMP snooping). Nothing on
// this computer fixes that; connecting by address works around it.
std::optional<Finding> multicastFinding(bool filtered);
