#pragma once
// The cycle step: what one press of the paste shortcut does, and what the page's command of the same
// name does. It checks the keyboard watcher and both permissions, decides whether the press continues
// the running session, saves the current clipboard as the first clip when the history is empty, and then
// either opens a Confirm Paste session or performs one cycle step: it picks the clip, shows the overlay
// near the caret, pastes the clip and reports the result in the snapshot it publishes and returns.
//
// It runs on its caller's thread (the main thread for the command, a shortcut worker for a press) and
// takes the state lock only for short sections, never across the clipboard read, the caret probe, the
// overlay, the paste or a publication, so several runs may overlap; the session fingerprint tells a
// step whether the session it saw is still the one it continues.

#include "lib/base/app.hpp"
#include "lib/history/snapshot.hpp"
#include "lib/overlay/caret_probe.hpp"

#include <optional>

namespace brindle {

inline constexpr const char* CURRENT_CLIPBOARD_SAVED_STATUS = "Current clipboard item saved.";

// One press. The caller holds no lock. Refusals and paste failures are reported inside the snapshot.
Snapshot trigger_cycle(const AppHandle& app);

// The same with a caret probe the caller started earlier (the shortcut worker, before its pause): a step
// that places the overlay takes its answer instead of probing again; any other step drops it. `presses`
// shortcut presses that waited for the previous step are taken as one step to the clip the last of them
// names (a confirm session takes them as one press).
Snapshot trigger_cycle(const AppHandle& app, std::optional<StartedProbe> early_probe,
                       std::uint64_t presses = 1);

} // namespace brindle
