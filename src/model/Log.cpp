#include "model/Log.h"

// Debug lines are off unless switched on; warnings always go out.
Q_LOGGING_CATEGORY(lcModel, "orrila.model", QtInfoMsg)
