#pragma once
// Where the cycle overlay goes: below the anchor (normally the caret), or above it when there is no room
// below, kept 8 points inside the monitor that holds the anchor. The anchor's accessibility coordinates
// are taken as logical points; a monitor's logical rectangle is its physical one divided by its scale
// (at least 1). The result is the window's physical top-left corner.

#include "lib/overlay/anchor_rect.hpp"
#include "shell/shell.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace brindle {

inline constexpr double OVERLAY_WIDTH = 360;
inline constexpr double OVERLAY_ROW_HEIGHT = 34;
inline constexpr double OVERLAY_ROW_GAP = 4;
inline constexpr double OVERLAY_MARGIN = 8;
inline constexpr double OVERLAY_ANCHOR_GAP = 21;
inline constexpr double FALLBACK_ANCHOR_HEIGHT = 18;

// The logical height of an overlay of `rows` rows, counted as 1 to 3: 34, 72 or 110.
double overlay_height(std::size_t rows);

// The physical position for an overlay of logical height `height`, or nothing when no monitor can be
// found. Without an anchor the overlay goes to the centre of the window's current (else the primary)
// monitor. Asks the shell for monitors, so it runs on the main thread.
std::optional<PhysicalPosition> place_overlay(Shell& shell, const WindowHandle& window,
                                              const std::optional<AnchorRect>& anchor, double height);

} // namespace brindle
