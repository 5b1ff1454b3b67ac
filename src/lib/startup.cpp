#include "lib/startup.hpp"

#include <cstdio>
#include <cstdlib>

namespace brindle {

void fatal_internal_error(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

void run() {
    // The desktop window shell (GTK and WebKitGTK) is not part of this build yet; starting without it
    // would only pretend to run.
    std::fputs("Brindle cannot start: the desktop shell is not built yet.\n", stderr);
    std::exit(2);
}

} // namespace brindle
