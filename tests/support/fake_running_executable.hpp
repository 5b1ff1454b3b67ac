#pragma once
// An in-memory answer to "where does the running executable lie", set by a test.

#include "platform/running_executable.hpp"

#include <mutex>

namespace brindle::testing {

class FakeRunningExecutable final : public RunningExecutable {
  public:
    std::expected<std::string, std::string> current_executable_path() override {
        std::lock_guard guard(lock_);
        return path_;
    }
    void set(std::expected<std::string, std::string> path) {
        std::lock_guard guard(lock_);
        path_ = std::move(path);
    }

  private:
    std::mutex lock_;
    std::expected<std::string, std::string> path_{"/usr/bin/brindle"};
};

} // namespace brindle::testing
