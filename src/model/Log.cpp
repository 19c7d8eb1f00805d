#include "model/Log.h"

Q_LOGGING_CATEGORY(lcModel, "orrila.model")
