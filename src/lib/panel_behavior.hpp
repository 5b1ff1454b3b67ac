#pragma once
// Makes a shell window behave like a floating utility panel: on every desktop and over full-screen
// applications, above normal windows, out of window cycling, visible when the application is deactivated,
// and, above all, shown and clicked without activating the application, so that the application the user
// types in keeps the keyboard focus and stays the paste target. The main window and the overlay get it
// twice on every showing, before and after the shell shows them, because showing may reset some of it.
//
// Main thread only. Every failure is silent but one: a native view that lies in no window breaks the
// shell's invariant and ends the process.

#include "lib/app.hpp"

#include <cstdint>

namespace brindle {

// Can join all spaces (1) + transient (8) + ignores cycle (64) + full-screen auxiliary (256).
inline constexpr std::uint64_t PANEL_COLLECTION_BEHAVIOR = 329;
// The floating window level.
inline constexpr std::int64_t PANEL_WINDOW_LEVEL = 3;
inline constexpr std::string_view NONACTIVATING_PANEL_SELECTOR = "_isNonactivatingPanel";
inline constexpr std::string_view NONACTIVATING_PANEL_TYPES = "c@:";

// Adjusts the native window behind `window` ("main" or "overlay"). A window whose native view cannot be
// obtained, or is not of the platform's kind, is left as it is.
void apply_panel_behavior(const AppHandle& app, const WindowHandle& window);

// Adds the non-activating panel method to the window class once per process, then asks the window not to
// activate the application when it answers that call.
void make_window_non_activating(const AppHandle& app, NativeWindowRef ns_window);

// The one-time step: adds `is_nonactivating_panel` to the window's class. A class that implements the
// method itself keeps its own.
void install_nonactivating_panel_method(const AppHandle& app, NativeWindowRef ns_window);

// The added method: every window of the class reports itself as a non-activating panel.
bool is_nonactivating_panel();

// The native window behind `window` when its view is of the platform's kind; none otherwise. A view that
// lies in no window is a fatal internal error.
std::optional<NativeWindowRef> native_window_of(const AppHandle& app, const WindowHandle& window);

} // namespace brindle
