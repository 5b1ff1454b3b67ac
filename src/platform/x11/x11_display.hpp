#pragma once
// One X connection of the platform layer. Each facility that runs on a thread of its own opens its own
// connection, so no facility ever waits for another one's round trip and Xlib's display lock is never
// held across threads for long.
//
// X errors on these connections are expected in normal operation (a requestor window that vanished
// while it was being served, a key grab another client holds) and must never end the process: every
// connection opened here is registered with one process-wide error handler that counts the error for
// its connection and ignores it. Errors of connections opened by others (the GTK shell's) go on to the
// handler that was installed before, so their own error handling stays as it was.

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace brindle::x11 {

class XConnection {
  public:
    // Opens a connection to the display named by DISPLAY; the error says why there is none.
    static std::expected<std::unique_ptr<XConnection>, std::string> open();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }
    int fd() const { return ConnectionNumber(display_); }

    // The number of X errors this connection has received so far.
    std::uint64_t error_count() const;
    // Sends everything and waits until the server has handled it; answers whether any error arrived
    // meanwhile.
    bool sync_without_error();

    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  private:
    XConnection(Display* display, std::shared_ptr<std::atomic<std::uint64_t>> errors)
        : display_(display), errors_(std::move(errors)) {}
    Display* display_;
    std::shared_ptr<std::atomic<std::uint64_t>> errors_;
};

// An unmapped window of `connection`'s own, for selections, properties and wake-up messages.
Window create_private_window(XConnection& connection);

// A current server time stamp, taken from the PropertyNotify of an empty append to `window` (which must
// select PropertyChangeMask). Events that arrive meanwhile stay queued. 0 when no answer came within
// `timeout_ms`.
Time server_time(XConnection& connection, Window window, int timeout_ms = 200);

// Waits until the connection has an event to read or `timeout_ms` passes (negative: no limit); an
// optional extra descriptor (a wake-up pipe) also ends the wait. Answers whether the X connection is
// readable or has events queued.
bool wait_for_events(XConnection& connection, int timeout_ms, int wake_fd = -1);

// Waits until more input arrives from the server or `timeout_ms` passes. For a loop that looks for one
// event with XCheckTypedWindowEvent and leaves the others queued: that call has read everything that had
// arrived, so only new input can bring the event, and waiting on the queue (as `wait_for_events` does)
// would return at once for as long as another event sits in it.
void wait_for_more_input(XConnection& connection, int timeout_ms);

// A non-blocking pipe that wakes a thread waiting in `wait_for_events`.
class WakePipe {
  public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    bool valid() const { return read_fd_ >= 0; }
    int read_fd() const { return read_fd_; }
    void wake();
    void drain();

  private:
    int read_fd_ = -1;
    int write_fd_ = -1;
};

// Milliseconds of the monotonic clock, for the deadlines of the X facilities.
std::uint64_t monotonic_ms();

} // namespace brindle::x11
