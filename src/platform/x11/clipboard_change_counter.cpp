/*
 * Counts changes of CLIPBOARD ownership on an X connection of its own. start reads the current
 * owner to seed the count. When the server has XFixes, start also subscribes to selection events
 * on the root window and runs run on a thread, which increments the count under change_lock_ and
 * wakes the waiters of wait_for_change. Without XFixes no thread runs, and change_count instead
 * compares the current owner with the last one seen on each call. The destructor sets stopping_
 * and writes the wake pipe, so run leaves its blocking wait before the join.
 */
#include "platform/x11/clipboard_change_counter.hpp"

#include <X11/extensions/Xfixes.h>

#include <pthread.h>

namespace brindle::x11 {

std::expected<std::unique_ptr<ClipboardChangeCounter>, std::string> ClipboardChangeCounter::start() {
    auto connection = XConnection::open();
    if (!connection) {
        return std::unexpected(connection.error());
    }
    int event_base = 0;
    int error_base = 0;
    // The event base is kept because XFixes event codes are offsets from it; run compares against
    // event_base plus XFixesSelectionNotify.
    const bool xfixes = XFixesQueryExtension((*connection)->display(), &event_base, &error_base) != 0;
    std::unique_ptr<ClipboardChangeCounter> counter(
        new ClipboardChangeCounter(std::move(*connection), xfixes));
    counter->xfixes_event_base_ = event_base;
    Display* display = counter->connection_->display();
    const Window owner = XGetSelectionOwner(display, counter->clipboard_);
    {
        MutexLock guard(counter->poll_lock_);
        counter->last_owner_ = owner;
    }
    counter->count_.store(owner != None ? 1 : 0);
    if (!xfixes) {
        return counter;
    }
    int major = 0;
    int minor = 0;
    // Sent before the other XFixes request, because the extension expects a client to announce its
    // version first.
    XFixesQueryVersion(display, &major, &minor);
    XFixesSelectSelectionInput(display, counter->connection_->root(), counter->clipboard_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    // Makes the subscription reach the server, and any error surface, before the thread starts
    // reading events.
    XSync(display, False);
    if (!counter->wake_.valid()) {
        return std::unexpected(std::string("the clipboard watcher cannot make its wake-up pipe"));
    }
    try {
        // The lambda holds a raw pointer, and the destructor's join keeps the object alive as long
        // as run uses it.
        counter->thread_ = std::thread([raw = counter.get()] { raw->run(); });
    } catch (const std::system_error& error) {
        return std::unexpected("the clipboard watcher thread cannot start: " + std::string(error.what()));
    }
    return counter;
}

ClipboardChangeCounter::ClipboardChangeCounter(std::unique_ptr<XConnection> connection, bool xfixes)
    : connection_(std::move(connection)), xfixes_(xfixes), clipboard_(connection_->atom("CLIPBOARD")) {}

ClipboardChangeCounter::~ClipboardChangeCounter() {
    stopping_.store(true);
    wake_.wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::int64_t ClipboardChangeCounter::change_count() {
    // Here the count moves only when this is called. Two owner changes between calls count as one,
    // and an owner that leaves and returns as the same window counts as none.
    if (!xfixes_) {
        MutexLock guard(poll_lock_);
        const Window owner = XGetSelectionOwner(connection_->display(), clipboard_);
        if (owner != last_owner_) {
            last_owner_ = owner;
            count_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // The acquire load pairs with the release increment in run.
    return count_.load(std::memory_order_acquire);
}

bool ClipboardChangeCounter::wait_for_change(std::int64_t seen, std::uint64_t timeout_ms) {
    if (!xfixes_) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    MutexLock guard(change_lock_);
    // The loop absorbs spurious wakeups. On timeout, the count is checked once more, so a change
    // right at the deadline still returns true.
    while (count_.load(std::memory_order_acquire) == seen) {
        if (changed_.wait_until(change_lock_, deadline) == std::cv_status::timeout) {
            return count_.load(std::memory_order_acquire) != seen;
        }
    }
    return true;
}

void ClipboardChangeCounter::run() {
    pthread_setname_np(pthread_self(), "brindle-x11-clip");
    Display* display = connection_->display();
    while (!stopping_.load()) {
        // Blocks with no timeout until the X connection or the wake pipe is readable. Draining the
        // pipe keeps the next wait from returning at once.
        wait_for_events(*connection_, -1, wake_.read_fd());
        wake_.drain();
        // Every queued event is handled before blocking again, so nothing waits in Xlib's buffer
        // unseen.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // All three kinds of notification selected in start arrive as this one event type, so
            // a new owner, a destroyed owner window and a closed owner client each add one.
            if (event.type == xfixes_event_base_ + XFixesSelectionNotify) {
                const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
                if (notify.selection == clipboard_) {
                    {
                        // Under the lock, so a waiter between its test and its sleep cannot miss it.
                        MutexLock guard(change_lock_);
                        count_.fetch_add(1, std::memory_order_release);
                    }
                    changed_.notify_all();
                }
            }
        }
    }
}

} // namespace brindle::x11
