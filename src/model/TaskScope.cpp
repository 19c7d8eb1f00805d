/*
 * Cancellation is tested before currency, so a cancelled task throws even when its owner is gone.
 */
#include "model/TaskScope.h"

#include "protocol/Errors.h"

bool TaskScope::resumed() const {
    if (isCancelled())
        throw TaskCancelled();
    return isCurrent();
}
