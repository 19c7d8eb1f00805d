#include "protocol/Log.h"

// Debug lines are off unless switched on; warnings always go out.
Q_LOGGING_CATEGORY(lcProtocol, "orrila.protocol", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDiscovery, "orrila.discovery", QtInfoMsg)
