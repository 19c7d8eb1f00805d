#include "store/Log.h"

// Debug lines are off unless switched on; warnings always go out.
Q_LOGGING_CATEGORY(lcStore, "orrila.store", QtInfoMsg)
