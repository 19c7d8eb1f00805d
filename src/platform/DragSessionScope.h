#pragma once

// Marks the time a drag session of this application runs, for the platform parts that must hold
// back meanwhile (on X11, the timestamp guard of the clipboard).
class DragSessionScope {
public:
    DragSessionScope();
    ~DragSessionScope();
    DragSessionScope(const DragSessionScope&) = delete;
    DragSessionScope& operator=(const DragSessionScope&) = delete;
};
