#pragma once
// The settings the page hands to the native side: whether an update is available, whether images are
// kept in the history, and whether the shortcut opens Confirm Paste instead of cycling. They live in the
// state record only, for the life of the process. Each command stores its flag, adjusts a running Confirm
// Paste session where the new value affects it, publishes the new snapshot and answers with it; the
// overlay is redrawn or hidden only after the state lock has been released.

#include "lib/app.hpp"
#include "lib/snapshot.hpp"

namespace brindle {

Snapshot set_update_available(const AppHandle& app, bool available);

} // namespace brindle
