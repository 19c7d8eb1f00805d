#pragma once

#include <QLoggingCategory>

// Switch on with QT_LOGGING_RULES="orrila.protocol.debug=true". Never logs a token, a code or the
// text of a message.
Q_DECLARE_LOGGING_CATEGORY(lcProtocol)
// Discovery's events from the platform and what it made of them ("orrila.discovery.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)
