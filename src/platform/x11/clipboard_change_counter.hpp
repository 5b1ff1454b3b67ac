#pragma once
// The pasteboard's change count on X11: the number of times the CLIPBOARD selection changed hands
// (a new owner, the same owner taking it again, the owner going away), as XFixes reports it. The events
// are counted on a thread and connection of their own, so no read, however slow, ever holds them up.

#include "platform/thread_annotations.hpp"
#include "platform/x11/x11_display.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brindle::x11 {

class ClipboardChangeCounter {
  public:
    static std::expected<std::unique_ptr<ClipboardChangeCounter>, std::string> start();
    ~ClipboardChangeCounter();

    // Starts at 1 when the clipboard has an owner at start (so content present at start counts as a
    // change, as a fresh count would on macOS), else at 0.
    std::int64_t change_count();
    // Waits until the count differs from `seen`, at most `timeout_ms`; true when it does. Without XFixes
    // nothing reports a change, so it answers false at once.
    bool wait_for_change(std::int64_t seen, std::uint64_t timeout_ms);
    // With XFixes every change of owner is reported by the server as it happens.
    bool announces_changes() const { return xfixes_; }

  private:
    ClipboardChangeCounter(std::unique_ptr<XConnection> connection, bool xfixes);
    void run();

    std::unique_ptr<XConnection> connection_;
    bool xfixes_;
    int xfixes_event_base_ = 0;
    Atom clipboard_;
    std::atomic<std::int64_t> count_{0};
    WakePipe wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // Wakes the waiters of `wait_for_change` when the count moves.
    Mutex change_lock_;
    std::condition_variable_any changed_;
    // Without XFixes the count is kept by comparing owners at each call instead.
    Mutex poll_lock_;
    Window last_owner_ GUARDED_BY(poll_lock_) = None;
};

} // namespace brindle::x11
