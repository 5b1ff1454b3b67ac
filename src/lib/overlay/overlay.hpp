#pragma once
// Showing the cycle overlay. Callers on any thread hand an OverlayShowRequest to the main thread, where
// `present_cycle_overlay` sizes the "overlay" window to its rows, makes it a click-receiving, non-focusable
// panel above other applications on every desktop, places it near the anchor, tells the page what to
// show, shows it without activating the application and starts its auto-hide watcher.
//
// The position is computed once per overlay session and cached in OVERLAY_POSITION, so the overlay does
// not jump while the caret moves; hiding the overlay empties the cache. Callers release the state lock
// before they show: the post runs at once on the main thread, and the main thread may wait for the lock.

#include "lib/base/app.hpp"
#include "lib/overlay/anchor_rect.hpp"
#include "lib/overlay/overlay_payload.hpp"

#include <optional>
#include <string_view>

namespace brindle {

// Whether a showing may move the window: a new overlay session is placed at its anchor, a refresh keeps
// the overlay where it stands.
enum class Reposition : std::uint8_t { Keep, Place };

struct OverlayShowRequest {
    std::optional<AnchorRect> anchor;
    AppHandle app;
    CycleOverlayPayload payload;
    Reposition reposition = Reposition::Keep;
};

// Any thread. Queues the presentation from other threads and returns at once; on the main thread the
// overlay has been presented when it returns. A failed post is reported on standard error.
void show_cycle_overlay(const AppHandle& app, CycleOverlayPayload payload, std::optional<AnchorRect> anchor,
                        Reposition reposition);

// Main thread only: the presentation itself. A request whose sequence is no longer the current
// generation, or that arrives when no session runs any more, is dropped, and so is one without an
// "overlay" window: nothing is sized, moved, told or shown.
void present_cycle_overlay(OverlayShowRequest request);

} // namespace brindle
