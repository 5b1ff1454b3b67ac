#pragma once
// The spine of the process: `run` builds the window shell's application, hands it the managed state and
// the three callbacks, and enters the event loop; `setup_app` is the hook the shell calls once the loop
// is ready.

#include "lib/app.hpp"

namespace brindle {

// Never returns: the process exits with the event loop's code, or on a fatal internal error.
[[noreturn]] void run();

// `run` over a given shell and platform; returns the event loop's exit code. Fatal errors still end the
// process at once.
int run_with(Shell& shell, Platform platform, Clock& clock);

// The setup hook. Runs on the main thread, once.
ShellResult setup_app(const AppHandle& app);

// Writes "<message>" to standard error and ends the process at once, without unwinding.
[[noreturn]] void fatal_internal_error(std::string_view message);

} // namespace brindle
