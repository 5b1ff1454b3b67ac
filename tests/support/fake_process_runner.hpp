#pragma once
// An in-memory process runner: records every `open` it was asked to start and can be made to refuse.

#include "platform/process_runner.hpp"

#include <mutex>
#include <optional>
#include <vector>

namespace brindle::testing {

class FakeProcessRunner final : public ProcessRunner {
  public:
    std::expected<void, std::string> start_open(std::string_view argument) override {
        std::lock_guard guard(lock_);
        if (refusal_) {
            return std::unexpected(*refusal_);
        }
        opened_.emplace_back(argument);
        return {};
    }

    // Every start from now on fails with `error` (the system's text); nullopt starts again.
    void refuse(std::optional<std::string> error) {
        std::lock_guard guard(lock_);
        refusal_ = std::move(error);
    }
    // The arguments of every started `open`, in order.
    std::vector<std::string> opened() {
        std::lock_guard guard(lock_);
        return opened_;
    }

  private:
    std::mutex lock_;
    std::optional<std::string> refusal_;
    std::vector<std::string> opened_;
};

} // namespace brindle::testing
