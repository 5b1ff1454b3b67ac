#pragma once
// The real start of Brindle on a Linux desktop: the one place that wires the implementations together,
// the GTK window shell, the X11 platform and the system clock, under the core's start-up (`run_with`).

#include "shell/gtk/gtk_shell.hpp"

namespace brindle::desktop {

// Checks for an X11 display, builds the shell and the platform, runs the application and ends the
// process with the event loop's exit code, without running static destructors while Brindle's own
// threads still run. Without a display it prints why and exits with a non-zero code.
// `on_windows_created` goes to the shell unchanged (GtkShellOptions); the `brindle` executable passes none.
[[noreturn]] void run(decltype(gtk::GtkShellOptions::on_windows_created) on_windows_created = {});

} // namespace brindle::desktop
