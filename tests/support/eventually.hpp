#pragma once
// Waiting for another real thread in a test: polls `condition` until it holds or a generous real-time
// limit passes, so a broken test fails instead of hanging. Never used to time the behaviour under test.

#include <chrono>
#include <thread>

namespace brindle::testing {

template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace brindle::testing
