#pragma once
// What the event tap and the synthetic keyboard share.
//
// - The keystrokes Brindle has just posted. The tap takes every raw key event that matches one of them
//   (same key, same direction, within a second) for Brindle's own and does not report it: a test's
//   xdotool and Brindle post through the same XTest device, so the device cannot tell them apart.
// - The keys the user holds, as the tap has seen them in the raw events that were not Brindle's. The
//   keyboard puts back a modifier it lifted only when the user still holds it.
// - A fence: the keyboard sends a message through the server to the tap's window and waits until the
//   tap has handled it, so every key event the server saw before that moment has been taken into
//   account.
// - The wake-up of the tap's loop, which the fence and the confirm-key hold use.

#include "platform/thread_annotations.hpp"
#include "platform/x11/key_translation.hpp"
#include "platform/x11/x11_display.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace brindle::x11 {

class KeyboardShared {
  public:
    // Posted keystrokes. Both are lock-free and allocation-free.
    void expect_posted(unsigned code, bool press);
    bool take_posted(unsigned code, bool press);

    // The user's keys (written by the tap thread only).
    void set_user_key(unsigned code, bool down);
    void reset_user_keys(const KeySet& down);
    bool user_holds(unsigned code) const;

    // The tap announces its fence window while it runs (None when it stops).
    void set_fence_window(Window window);
    void fence_seen(std::uint64_t number);
    // Sends a fence through `connection` and waits for the tap; false when no tap runs or it did not
    // answer within `limit`.
    bool fence(XConnection& connection, std::chrono::milliseconds limit);

    // What wakes the tap's loop (its loop waits on it as well as on its connection).
    WakePipe& tap_wake() { return tap_wake_; }

  private:
    static constexpr std::size_t SLOTS = 64;
    static constexpr std::uint64_t POSTED_LIFETIME_MS = 1000;
    std::array<std::atomic<std::uint64_t>, SLOTS> posted_{};
    std::array<std::atomic<std::uint64_t>, 4> user_keys_{};

    std::atomic<Window> fence_window_{None};
    Mutex fence_lock_;
    std::condition_variable_any fence_changed_;
    std::uint64_t fence_sent_ GUARDED_BY(fence_lock_) = 0;
    std::uint64_t fence_seen_ GUARDED_BY(fence_lock_) = 0;

    WakePipe tap_wake_;
};

} // namespace brindle::x11
