#pragma once
// A clock whose time moves only when a test says so. `sleep_ms` advances it at once and records the
// sleep, so timelines (waits between keystrokes, debounce windows) are checked without real sleeps.

#include "platform/clock.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace brindle::testing {

class ManualClock final : public Clock {
  public:
    explicit ManualClock(std::uint64_t start_ms = 1'700'000'000'000) : wall_ms_(start_ms) {}

    std::uint64_t current_time_ms() override { return wall_ms_.load(); }
    std::uint64_t monotonic_ms() override { return monotonic_ms_.load(); }
    void sleep_ms(std::uint64_t ms) override {
        {
            std::lock_guard guard(lock_);
            sleeps_.push_back(ms);
        }
        advance(ms);
    }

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
    std::atomic<std::uint64_t> wall_ms_;
    std::atomic<std::uint64_t> monotonic_ms_{1'000'000};
    std::mutex lock_;
    std::vector<std::uint64_t> sleeps_;
};

} // namespace brindle::testing
