#pragma once

// The state of the pointer's buttons at this moment, asked of the window system rather than taken
// from the last event the application saw (a release outside the window may never reach it).
namespace PointerButtons {

[[nodiscard]] bool primaryButtonDown();

} // namespace PointerButtons
