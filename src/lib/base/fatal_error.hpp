#pragma once
// How the process ends: at once on a fatal internal error, and without running static destructors when
// the event loop has ended. In both cases detached threads may still be running, so nothing unwinds and
// no process-wide object is destroyed under them.

#include <string_view>

namespace brindle {

// Writes "<message>" to standard error and ends the process at once with a failure status.
[[noreturn]] void fatal_internal_error(std::string_view message);

// Ends the process with `exit_code` once the event loop has ended: flushes standard output and standard
// error and exits without running static destructors, which detached threads may still depend on. The
// desktop entry calls it with what `run_with` returns.
[[noreturn]] void end_process(int exit_code);

} // namespace brindle
