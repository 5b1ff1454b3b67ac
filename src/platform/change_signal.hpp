#pragma once
// A count of announced changes and a wait for the next one. A watcher that would otherwise ask the same
// question every period sleeps on it instead, and wakes only when the answer may have moved: an idle
// process then costs the desktop nothing between changes.

#include "platform/thread_annotations.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>

namespace brindle {

// A watcher that waits for an announced change is woken by it; this bound only keeps the wait finite.
inline constexpr std::uint64_t LONGEST_ANNOUNCED_WAIT_MS = 60'000;

class ChangeSignal {
  public:
    std::uint64_t count() const {
        MutexLock guard(lock_);
        return count_;
    }

    // Moves the count and wakes every waiter.
    void announce() {
        {
            MutexLock guard(lock_);
            ++count_;
        }
        changed_.notify_all();
    }

    // Waits until the count differs from `seen`, at most `timeout_ms`; true when it does.
    bool wait_for_change(std::uint64_t seen, std::uint64_t timeout_ms) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        MutexLock guard(lock_);
        while (count_ == seen) {
            if (changed_.wait_until(lock_, deadline) == std::cv_status::timeout) {
                return count_ != seen;
            }
        }
        return true;
    }

  private:
    mutable Mutex lock_;
    mutable std::condition_variable_any changed_;
    std::uint64_t count_ GUARDED_BY(lock_) = 0;
};

} // namespace brindle
