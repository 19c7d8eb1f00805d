#include "platform/DragSessionScope.h"

#include "platform/linux/X11TimestampGuard.h"

// The guard learns of a drag's start on construction and of its end on destruction, however the
// enclosing block is left.
DragSessionScope::DragSessionScope() {
    X11TimestampGuard::dragSessionStarted();
}

DragSessionScope::~DragSessionScope() {
    X11TimestampGuard::dragSessionEnded();
}
