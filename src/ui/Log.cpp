/*
 * Defines the logging category under which lcUi messages are filtered.
 */
#include "ui/Log.h"

Q_LOGGING_CATEGORY(lcUi, "orrila.ui")
