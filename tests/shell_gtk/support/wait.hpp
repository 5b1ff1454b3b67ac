#pragma once
// Waiting for something another process or thread does, with a deadline that fails instead of hanging.

#include <chrono>
#include <thread>

namespace brindle::testing {

using namespace std::chrono_literals;

// Polls `ready` every 20 ms until it is true or `timeout` has passed; returns its last answer.
template <typename Ready> bool wait_until(Ready ready, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return ready();
        }
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace brindle::testing
