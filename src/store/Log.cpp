#include "store/Log.h"

Q_LOGGING_CATEGORY(lcStore, "orrila.store")
