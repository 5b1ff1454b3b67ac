#pragma once
// The real start of Brindle on a Linux desktop: the one place that wires the implementations together,
// the GTK window shell, the X11 platform and the system clock, under the core's start-up (`run_with`).

namespace brindle::desktop {

// Checks for an X11 display, builds the shell and the platform, runs the application and ends the
// process with the event loop's exit code, without running static destructors while Brindle's own
// threads still run. Without a display it prints why and exits with a non-zero code.
[[noreturn]] void run();

} // namespace brindle::desktop
