#pragma once
// Makes a shell window behave like a floating utility panel: on every desktop and over full-screen
// applications, above normal windows, out of window cycling, visible when the application is deactivated,
// and, above all, shown and clicked without activating the application, so that the application the user
// types in keeps the keyboard focus and stays the paste target. The main window and the overlay get it
// twice on every showing, before and after the shell shows them, because showing may reset some of it.
//
// Main thread only. Every failure is silent but one: a native view that lies in no window breaks the
// shell's invariant and ends the process.

#include "lib/base/app.hpp"

#include <optional>

namespace brindle {

// Makes the native window behind `window` (MAIN_WINDOW_LABEL or OVERLAY_WINDOW_LABEL) a floating panel. A
// window whose native view cannot be obtained, or is not of the platform's kind, is left as it is.
void apply_panel_behavior(const AppHandle& app, const WindowHandle& window);

// The native window behind `window` when its view is of the platform's kind; none otherwise. A view that
// lies in no window is a fatal internal error.
std::optional<NativeWindowRef> native_window_of(const AppHandle& app, const WindowHandle& window);

} // namespace brindle
