#include "platform/clock.hpp"

#include <chrono>
#include <thread>

namespace brindle {

namespace {

class SystemClock final : public Clock {
  public:
    std::uint64_t current_time_ms() override {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
        return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    }
    std::uint64_t monotonic_ms() override {
        const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
    }
    // std::this_thread::sleep_for already resumes after signals until the whole duration has passed.
    void sleep_ms(std::uint64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void pause_ms(std::uint64_t ms) override { sleep_ms(ms); }
    // monotonic_ms counts from the steady clock's epoch, so the deadline maps straight back onto it.
    bool wait_until_ms(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       std::uint64_t deadline_ms, const std::function<bool()>& ready) override {
        const std::chrono::steady_clock::time_point deadline{std::chrono::milliseconds(deadline_ms)};
        return cv.wait_until(lock, deadline, ready);
    }
};

} // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

} // namespace brindle
