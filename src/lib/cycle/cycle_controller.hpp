#pragma once
// The cycle controller: the long-lived thread that turns the keyboard observer's requests into session
// changes. The observer takes no lock and only leaves requests in process-wide values; 20 ms after a
// request the controller takes them and applies exactly one under the state lock: it cancels, commits or
// moves the selection of a Confirm Paste session, or it ends a session because the user released the
// shortcut's modifiers or typed something else. It records when it applied that keyboard end, which the cycle
// step uses to recognise a stale session.
//
// Requests taken in a tick but not used by its branch are dropped; a pending keyboard end is taken only
// in a tick in which the other three were all clear. The state lock is never held across the paste, a
// publication or the overlay; an idle tick takes no lock.

#include "lib/base/app.hpp"

#include <cstdint>

namespace brindle {

inline constexpr std::uint64_t CYCLE_CONTROLLER_PERIOD_MS = 20;
inline constexpr const char* KEYBOARD_END_STATUS = "Cycle ended by keyboard input.";

// One tick: takes the cancel, commit and selection requests and applies the first branch that applies.
void cycle_controller_tick(const AppHandle& app);

// The thread body, for the life of the process: once a request is left, sleeps 20 ms and ticks; with no
// request pending it waits for one (`wake_cycle_controller`) without waking. Before each wait it lets go
// of the Confirm Paste keys when no confirm session runs any more (lib/cycle/confirm_keys.hpp).
[[noreturn]] void run_cycle_controller(const AppHandle& app);

} // namespace brindle
