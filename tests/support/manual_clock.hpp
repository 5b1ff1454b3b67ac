#pragma once
// A clock whose time moves only when a test says so. `sleep_ms` advances it at once and records the
// sleep, so timelines (waits between keystrokes, debounce windows) are checked without real sleeps.

#include "platform/clock.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brindle::testing {

class ManualClock final : public Clock {
  public:
    explicit ManualClock(std::uint64_t start_ms = 1'700'000'000'000) : wall_ms_(start_ms) {}

    std::uint64_t current_time_ms() override { return wall_ms_.load(); }
    std::uint64_t monotonic_ms() override { return monotonic_ms_.load(); }
    void sleep_ms(std::uint64_t ms) override {
        std::function<void(std::uint64_t)> hook;
        {
            std::lock_guard guard(lock_);
            sleeps_.push_back(ms);
            hook = sleep_hook_;
        }
        advance(ms);
        if (hook) {
            hook(ms);
        }
    }
    // Runs after every `sleep_ms`, on the sleeping thread: lets a test change the world mid-wait.
    void set_sleep_hook(std::function<void(std::uint64_t)> hook) {
        std::lock_guard guard(lock_);
        sleep_hook_ = std::move(hook);
    }

    // Waits (in real time, polling) until a test has moved the monotonic time on by `ms`.
    void pause_ms(std::uint64_t ms) override {
        const std::uint64_t deadline = monotonic_ms() + ms;
        ++pausing_;
        while (monotonic_ms() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        --pausing_;
    }
    // How many threads wait in `pause_ms` now; their deadlines are fixed, so a test can move time on.
    int pausing() const { return pausing_.load(); }
    // Ends when `ready()` holds or when a test has moved the monotonic time to the deadline; a notify
    // wakes it at once, a clock move within a millisecond of real time.
    bool wait_until_ms(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       std::uint64_t deadline_ms, const std::function<bool()>& ready) override {
        ++waiting_;
        bool answered = true;
        while (!ready()) {
            if (monotonic_ms() >= deadline_ms) {
                answered = false;
                break;
            }
            cv.wait_for(lock, std::chrono::milliseconds(1));
        }
        --waiting_;
        return answered;
    }
    // How many threads wait in `wait_until_ms` now; their deadlines are fixed, so a test can move time on.
    int waiting() const { return waiting_.load(); }

    void advance(std::uint64_t ms) {
        wall_ms_ += ms;
        monotonic_ms_ += ms;
    }
    void set_wall_ms(std::uint64_t ms) { wall_ms_ = ms; }

    std::vector<std::uint64_t> sleeps() {
        std::lock_guard guard(lock_);
        return sleeps_;
    }

  private:
    std::atomic<int> pausing_{0};
    std::atomic<int> waiting_{0};
    std::atomic<std::uint64_t> wall_ms_;
    std::atomic<std::uint64_t> monotonic_ms_{1'000'000};
    std::mutex lock_;
    std::vector<std::uint64_t> sleeps_;
    std::function<void(std::uint64_t)> sleep_hook_;
};

} // namespace brindle::testing
