/*
 * Brackets one drag: construction reports its start, destruction its end.
 */
#include "platform/DragSessionScope.h"

#include "platform/WindowSystem.h"

DragSessionScope::DragSessionScope() {
    WindowSystem::dragSessionStarted();
}

DragSessionScope::~DragSessionScope() {
    WindowSystem::dragSessionEnded();
}
