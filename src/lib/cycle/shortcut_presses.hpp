#pragma once
// Shortcut presses: every registered shortcut is registered with one handler, which turns each press of
// any of them into at most one run of the cycle step on a worker thread, after a short debounce. The
// handler does not look at which shortcut fired.
//
// Three process-wide values keep presses from piling up: a spawn guard lets only one worker wait in its
// 80 ms pause, the time at which the previous pause ended drops a press that comes less than 120 ms
// after it (whether or not that press ran), and an activation guard lets only one worker run the cycle
// step. A press that passes the first two while another worker runs the step is not dropped: it waits,
// and the running worker applies it after its own step; when several waited, one step goes straight to
// the clip their count names. So every tap with the modifiers held moves the cycle on by one. A page
// command runs the cycle step without these guards.

#include "lib/base/app.hpp"

namespace brindle {

inline constexpr std::uint64_t SHORTCUT_PAUSE_MS = 80;
inline constexpr std::uint64_t SHORTCUT_MIN_INTERVAL_MS = 120;

// The one handler handed to the global-shortcut plug-in with every registration; the plug-in calls it
// on the main thread for every press and release. Passes everything on to `on_shortcut_event`.
void forward_shortcut_event(const AppHandle& app, const Shortcut& shortcut, const ShortcutEvent& event);

// Main thread: ignores releases; starts a worker for a press unless one is still in its pause. A worker
// that cannot be started is a fatal internal error.
void on_shortcut_event(const AppHandle& app, const Shortcut& shortcut, const ShortcutEvent& event);

// The worker's body: the pause, the 120 ms rule, the activation guard (or waiting for the running
// activation), the cycle step, the quick-tap rule below, and then the presses that waited meanwhile.
void run_shortcut_activation(const AppHandle& app);

// A shortcut tapped quickly is let go during the worker's pause, before there is a session whose
// modifiers the keyboard observer watches, so no release ends it. After the cycle step, when the
// platform says that none of the running cycle session's modifiers is held any more, this asks for a
// keyboard end as a release would. When the platform cannot tell, it does nothing.
void end_session_after_quick_tap(const AppHandle& app);

} // namespace brindle
