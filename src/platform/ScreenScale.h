#pragma once

#include <QtGlobal>

// Device pixels per point of the sharpest screen the application shows on now; 1 without
// screens or without a GUI application. Thumbnails are decoded for it.
[[nodiscard]] qreal largestScreenScale();
