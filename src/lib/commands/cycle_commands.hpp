#pragma once
// The page's commands about the cycle: its paste buttons ("Paste newest clip", "Choose a clip to
// paste"), and ending the running cycle on request. (The current snapshot, `get_snapshot`, is the
// snapshot module's.)

#include "lib/base/app.hpp"
#include "lib/history/snapshot.hpp"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace brindle {

inline constexpr const char* CYCLE_RESET_STATUS = "Cycle reset.";

// How long the paste buttons wait for the window the user was working in to have the focus again.
inline constexpr std::chrono::milliseconds FOCUS_RETURN_TIMEOUT{1000};
inline constexpr std::string_view NO_PASTE_TARGET_TEXT =
    "Brindle does not know which window to paste into. Click into that window, then open Brindle again.";
inline constexpr std::string_view PASTE_TARGET_GONE_TEXT =
    "The window you were working in has closed, so Brindle did not paste. Click into the window you want "
    "to paste into, then open Brindle again.";
inline constexpr std::string_view PASTE_TARGET_REFUSED_TEXT =
    "Brindle could not give the keyboard focus back to the window you were working in, so it did not "
    "paste.";

// The cycle step run by the page's command `trigger_cycle`. While the main window shows, the keystroke
// would reach the main window itself, so the window the user was working in before the main window opened
// gets the focus back first (waiting for it at most FOCUS_RETURN_TIMEOUT) and the main window hides. When
// that window is gone or does not take the focus, nothing is pasted, the main window stays and the answer
// is the error text. With the main window hidden the step runs as for a shortcut press.
std::expected<Snapshot, std::string> trigger_cycle_from_page(const AppHandle& app);

// Ends a running session keeping its result, sets the status "Cycle reset.", publishes the snapshot and
// hides the overlay.
Snapshot reset_cycle(const AppHandle& app);

} // namespace brindle
