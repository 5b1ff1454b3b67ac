#include "platform/x11/x11_display.hpp"
#include "platform/thread_annotations.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace brindle::x11 {

namespace {

struct ErrorCounter {
    Display* display;
    std::shared_ptr<std::atomic<std::uint64_t>> count;
};

struct ErrorRegistry {
    Mutex lock;
    std::vector<ErrorCounter> counters GUARDED_BY(lock);
    XErrorHandler previous GUARDED_BY(lock) = nullptr;
    bool installed GUARDED_BY(lock) = false;
};

ErrorRegistry& registry() {
    static ErrorRegistry* instance = new ErrorRegistry; // never destroyed: the handler may run at exit
    return *instance;
}

int handle_x_error(Display* display, XErrorEvent* event) {
    ErrorRegistry& r = registry();
    XErrorHandler previous = nullptr;
    {
        MutexLock guard(r.lock);
        for (const ErrorCounter& counter : r.counters) {
            if (counter.display == display) {
                counter.count->fetch_add(1, std::memory_order_relaxed);
                return 0;
            }
        }
        previous = r.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

std::shared_ptr<std::atomic<std::uint64_t>> register_display(Display* display) {
    ErrorRegistry& r = registry();
    MutexLock guard(r.lock);
    if (!r.installed) {
        r.previous = XSetErrorHandler(&handle_x_error);
        r.installed = true;
    }
    auto count = std::make_shared<std::atomic<std::uint64_t>>(0);
    r.counters.push_back({display, count});
    return count;
}

// Only this connection's own entry goes: once closed, its address may already belong to a new one.
void unregister_display(const std::shared_ptr<std::atomic<std::uint64_t>>& count) {
    ErrorRegistry& r = registry();
    MutexLock guard(r.lock);
    std::erase_if(r.counters, [&count](const ErrorCounter& c) { return c.count == count; });
}

} // namespace

std::expected<std::unique_ptr<XConnection>, std::string> XConnection::open() {
    static std::once_flag threads_once;
    // Several threads each use their own connection, and a few connections are used from more than one
    // thread; Xlib must lock them. Newer Xlib does this by itself; calling it again is harmless.
    std::call_once(threads_once, [] { XInitThreads(); });
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return std::unexpected(std::string("no X display is set (DISPLAY is empty)"));
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::unexpected("the X display " + std::string(name) + " cannot be opened");
    }
    auto count = register_display(display);
    return std::unique_ptr<XConnection>(new XConnection(display, std::move(count)));
}

XConnection::~XConnection() {
    XCloseDisplay(display_);
    unregister_display(errors_);
}

std::uint64_t XConnection::error_count() const {
    return errors_->load(std::memory_order_relaxed);
}

bool XConnection::sync_without_error() {
    const std::uint64_t before = error_count();
    XSync(display_, False);
    return error_count() == before;
}

Window create_private_window(XConnection& connection) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    attributes.override_redirect = True;
    return XCreateWindow(connection.display(), connection.root(), -10, -10, 1, 1, 0, CopyFromParent,
                         InputOnly, CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);
}

Time server_time(XConnection& connection, Window window, int timeout_ms) {
    Display* display = connection.display();
    const Atom property = connection.atom("_BRINDLE_TIME_STAMP");
    XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(display);
    const std::uint64_t deadline = monotonic_ms() + static_cast<std::uint64_t>(timeout_ms);
    for (;;) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, window, PropertyNotify, &event)) {
            if (event.xproperty.atom == property) {
                return event.xproperty.time;
            }
            continue; // another property of this window; not ours to keep
        }
        const std::uint64_t now = monotonic_ms();
        if (now >= deadline) {
            return 0;
        }
        wait_for_more_input(connection, static_cast<int>(deadline - now));
    }
}

void wait_for_more_input(XConnection& connection, int timeout_ms) {
    pollfd fd{connection.fd(), POLLIN, 0};
    while (poll(&fd, 1, timeout_ms) < 0 && errno == EINTR) {
    }
}

bool wait_for_events(XConnection& connection, int timeout_ms, int wake_fd) {
    Display* display = connection.display();
    if (XPending(display) > 0) {
        return true;
    }
    pollfd fds[2] = {{connection.fd(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const nfds_t count = wake_fd >= 0 ? 2 : 1;
    int rc;
    do {
        rc = poll(fds, count, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) {
        return false;
    }
    // XPending reads what arrived, so the caller's XCheck... calls see it.
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && XPending(display) > 0;
}

WakePipe::WakePipe() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        read_fd_ = fds[0];
        write_fd_ = fds[1];
    }
}

WakePipe::~WakePipe() {
    if (read_fd_ >= 0) {
        close(read_fd_);
        close(write_fd_);
    }
}

void WakePipe::wake() {
    if (write_fd_ >= 0) {
        const char byte = 1;
        (void)!write(write_fd_, &byte, 1); // a full pipe already wakes the reader
    }
}

void WakePipe::drain() {
    char buffer[64];
    while (read_fd_ >= 0 && read(read_fd_, buffer, sizeof buffer) > 0) {
    }
}

std::uint64_t monotonic_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

} // namespace brindle::x11
