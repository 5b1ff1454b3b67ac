#pragma once
// The one clock of the application. Wall-clock time stamps (milliseconds since the Unix epoch) are what
// the page sees; deadlines that must not jump with the wall clock use the monotonic clock. Tests swap in
// a manual clock where the timing is the behaviour under test.

#include <cstdint>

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
};

// The real clocks of the machine.
Clock& system_clock();

} // namespace brindle
