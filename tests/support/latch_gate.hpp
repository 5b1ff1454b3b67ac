#pragma once
// A gate that blocks the threads reaching it until the test opens it, and a bounded wait for a
// condition another thread makes true. Waits end with a test failure instead of hanging the run.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace brindle::testing {

class Gate {
  public:
    // Blocks until open() was called, or gives up after `limit` (so a broken test cannot hang forever).
    void pass(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::unique_lock guard(lock_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(guard, limit, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard guard(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // Waits until at least `n` threads have reached the gate; false when that did not happen in time.
    bool wait_for_arrivals(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return waiting_ >= n; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// Polls `condition` until it holds; false when it still does not hold after `limit`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace brindle::testing
