#pragma once
// The accessibility helper process's work: the accessibility tree of other applications (atspi_tree.hpp)
// served to Brindle over one socket, request by request.
//
// libatspi keeps process-wide state (its bus connection, caches and main context) that GTK's own
// accessibility bridge uses too, and the two on different threads of one process corrupted its heap. So
// Brindle's process runs GTK's bridge, which makes its own windows readable, and reads other
// applications' carets only through this helper, which runs no toolkit at all.
//
// The helper ends when Brindle closes its end of the socket, and when its accessibility bus connection
// is lost: Brindle starts a new one, which connects afresh.

namespace brindle::x11 {

// Serves the requests that arrive on `fd` (atspi_wire.hpp) until the socket closes or the accessibility
// bus is gone; the exit status of the helper.
int serve_accessibility_requests(int fd);

} // namespace brindle::x11
