#pragma once
// The Confirm Paste keys (Return, keypad Enter, Escape, Up, Down) are kept from the focused application
// only while a confirm session is open: the platform holds them from just before the session opens (so
// that no key reaches the application and commits as well) until the session has ended. At every other
// time they are only observed, so the main window, a panel or any application keeps its keyboard.
//
// The cycle step holds them around the opening of a confirm session; every end of a confirm session
// wakes the cycle controller, which lets them go. Both calls take the confirm-key lock alone, never with
// the state lock held, and may wait briefly for the platform.

#include "lib/base/app.hpp"

namespace brindle {

// Holds the keys for a confirm session about to open; pair it with `end_confirm_opening` once the session
// has opened or been refused.
void begin_confirm_opening(const AppHandle& app);
void end_confirm_opening(const AppHandle& app);

// Lets go of the keys unless a confirm session runs or is about to open.
void release_confirm_keys_after_session(const AppHandle& app);

} // namespace brindle
