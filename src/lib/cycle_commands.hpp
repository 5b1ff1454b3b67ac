#pragma once
// The page's commands about the state and the running cycle: the current snapshot, and ending the
// running session on request.

#include "lib/app.hpp"
#include "lib/snapshot.hpp"

namespace brindle {

inline constexpr const char* CYCLE_RESET_STATUS = "Cycle reset.";

// The current snapshot. Refreshes the status-bar icon from it while holding the state lock, which is safe
// only on the main thread where the refresh runs at once; sends no snapshot event.
Snapshot get_snapshot(const AppHandle& app);

// Ends a running session keeping its result, sets the status "Cycle reset.", publishes the snapshot and
// hides the overlay.
Snapshot reset_cycle(const AppHandle& app);

} // namespace brindle
