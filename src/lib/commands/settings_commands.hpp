#pragma once
// The settings the page hands to the native side: whether an update is available, whether images are
// kept in the history, and whether the shortcut opens Confirm Paste instead of cycling. They live in the
// state record only, for the life of the process. Each command stores its flag, adjusts a running Confirm
// Paste session where the new value affects it, publishes the new snapshot and answers with it; the
// overlay is redrawn or hidden only after the state lock has been released.

#include "lib/base/app.hpp"
#include "lib/history/snapshot.hpp"

namespace brindle {

Snapshot set_update_available(const AppHandle& app, bool available);

// With image history off, a running Confirm Paste session may select text clips only: a selected image
// gives way to the first text clip, and a session left with nothing to select is cancelled.
Snapshot set_image_history_enabled(const AppHandle& app, bool enabled);

// Turning Confirm Paste off cancels a running Confirm Paste session; turning it on changes no session.
Snapshot set_confirm_paste_enabled(const AppHandle& app, bool enabled);

} // namespace brindle
