#pragma once

#include "platform/Finding.h"
#include "platform/linux/doctor/SystemFacts.h"

#include <QList>

// Every failing check over what was read, in the order a user would fix them.
QList<Finding> diagnose(const SystemFacts& facts);
