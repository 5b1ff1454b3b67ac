#pragma once
// Hiding the cycle overlay, which also ends whatever session is still running. OVERLAY_GENERATION makes
// hide requests safe to race: it is advanced before every showing (the new value is the payload's
// sequence) and by every explicit hide. Only the auto-hide watcher's hide is checked against it, so a
// stale auto-hide does nothing while an explicit hide always hides.
//
// After any hide OVERLAY_VISIBLE is false, OVERLAY_POSITION is empty and no session is active. The hide
// locks the state, so every caller releases the state lock (and publishes its own snapshot) first.

#include "lib/base/app.hpp"

#include <cstdint>

namespace brindle {

// Any thread: hides the overlay and ends the overlay session. Off the main thread it only queues the hide
// and returns at once; on the main thread the hide has run when it returns. A failed post is reported on
// standard error.
void hide_cycle_overlay(const AppHandle& app);

// Main thread only: the hide itself. Commits a session that is still active and publishes its snapshot.
void hide_overlay_window(const AppHandle& app);

// Main thread only: the auto-hide watcher's hide, which does nothing once the generation has moved past
// `sequence`.
void hide_overlay_if_current(const AppHandle& app, std::uint64_t sequence);

// Any thread: empties OVERLAY_POSITION, so the next positioned showing is placed anew.
void clear_overlay_position(const AppHandle& app);

// The body of the watcher each showing starts: waits while the session runs, polling every 60 ms, and
// asks for a hide once it has ended; ends early when a newer showing or a hide moved the generation on,
// or the overlay was hidden some other way.
void auto_hide_overlay(AppHandle app, std::uint64_t sequence);

} // namespace brindle
