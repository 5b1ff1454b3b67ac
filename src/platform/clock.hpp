#pragma once
// The one clock of the application. Wall-clock time stamps (milliseconds since the Unix epoch) are what
// the page sees; deadlines that must not jump with the wall clock use the monotonic clock. Tests swap in
// a manual clock where the timing is the behaviour under test.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace brindle {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch; 0 when the clock is before the epoch.
    virtual std::uint64_t current_time_ms() = 0;
    // Monotonic milliseconds since an arbitrary start; never goes backwards.
    virtual std::uint64_t monotonic_ms() = 0;
    // Sleeps for the whole duration (an interrupted sleep resumes for the rest).
    virtual void sleep_ms(std::uint64_t ms) = 0;
    // A sleep of a background poller (such as the overlay's auto-hide watcher). The real clock sleeps as
    // `sleep_ms` does; a manual clock does not move its own time here but waits until a test has moved it
    // on by `ms`, so a poller never shifts the timeline of the thread under test.
    virtual void pause_ms(std::uint64_t ms) = 0;
    // Waits on `cv` (with `lock` held) until `ready()` is true or the monotonic clock reaches
    // `deadline_ms`; returns `ready()`. Used for waits with a deadline on another thread's answer.
    virtual bool wait_until_ms(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                               std::uint64_t deadline_ms, const std::function<bool()>& ready) = 0;
};

// The real clocks of the machine.
Clock& system_clock();

} // namespace brindle
