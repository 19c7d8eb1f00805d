/*
 * Tests cancellation first, so a cancelled task throws even when outdated.
 */
#include "model/TaskScope.h"

#include "protocol/Errors.h"

bool TaskScope::mayGoOn() const {
    if (isCancelled())
        throw TaskCancelled();
    return isCurrent();
}
