#pragma once

// Chooses Qt Quick's software renderer where the only OpenGL is a CPU rasteriser (no GPU render
// node): there a continuously animated indicator would redraw whole frames with llvmpipe and keep
// a core busy, while the software renderer repaints only what changed. An explicit
// QT_QUICK_BACKEND or QSG_RHI_BACKEND is left alone. Call before the first window exists.
void chooseRendering();
