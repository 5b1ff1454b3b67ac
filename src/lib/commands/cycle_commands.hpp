#pragma once
// The page's command that ends the running cycle on request. (The current snapshot, `get_snapshot`, is
// the snapshot module's.)

#include "lib/base/app.hpp"
#include "lib/history/snapshot.hpp"

namespace brindle {

inline constexpr const char* CYCLE_RESET_STATUS = "Cycle reset.";

// Ends a running session keeping its result, sets the status "Cycle reset.", publishes the snapshot and
// hides the overlay.
Snapshot reset_cycle(const AppHandle& app);

} // namespace brindle
