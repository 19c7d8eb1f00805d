#include "platform/Log.h"

// Debug lines are off unless switched on; warnings always go out.
Q_LOGGING_CATEGORY(lcPlatform, "orrila.platform", QtInfoMsg)
