// brindle-atspi: Brindle's accessibility helper process (platform/x11/atspi_helper_server.hpp). Brindle
// starts it with one end of a socket as its standard input.

#include "platform/x11/atspi_helper_server.hpp"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

int main() {
    // Brindle's end closing ends the helper as well; this also covers a Brindle that is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) {
        return 0;
    }
    return brindle::x11::serve_accessibility_requests(STDIN_FILENO);
}
