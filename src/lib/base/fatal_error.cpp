#include "lib/base/fatal_error.hpp"

#include <cstdio>
#include <cstdlib>

namespace brindle {

void fatal_internal_error(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

void end_process(int exit_code) {
    // The detached threads (watchers, probes, readers) still sleep on the clock and use process-wide
    // objects such as the emit buffer; the destructors a normal exit runs would pull these out from
    // under them. What was written is flushed, and the process ends without running any of them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exit_code);
}

} // namespace brindle
