#pragma once
// In-memory system tools: every run and spawn is recorded with its program and arguments; a test sets
// the answer of each program (output and status, or a start failure).

#include "platform/process_runner.hpp"
#include "platform/running_executable.hpp"

#include <map>
#include <mutex>

namespace brindle::testing {

struct ProcessCall {
    std::string program;
    std::vector<std::string> arguments;
    bool detached = false;
    friend bool operator==(const ProcessCall&, const ProcessCall&) = default;
};

class FakeProcessRunner final : public ProcessRunner {
  public:
    std::expected<ProcessOutput, std::string>
    run_and_wait(const std::string& program, const std::vector<std::string>& arguments) override {
        std::lock_guard guard(lock_);
        calls_.push_back({program, arguments, false});
        auto it = answers_.find(program);
        if (it == answers_.end()) {
            return std::unexpected("fake process: " + program + " not found");
        }
        return it->second;
    }

    std::expected<void, std::string> spawn_detached(const std::string& program,
                                                    const std::string& argument) override {
        std::lock_guard guard(lock_);
        calls_.push_back({program, {argument}, true});
        if (refuse_spawn_) {
            return std::unexpected("fake process: " + program + " could not be started");
        }
        return {};
    }

    // --- test controls ---------------------------------------------------------------------------
    void answer(const std::string& program, std::expected<ProcessOutput, std::string> result) {
        std::lock_guard guard(lock_);
        answers_.insert_or_assign(program, std::move(result));
    }
    void refuse_spawn(bool refuse) {
        std::lock_guard guard(lock_);
        refuse_spawn_ = refuse;
    }
    std::vector<ProcessCall> calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

  private:
    std::mutex lock_;
    std::map<std::string, std::expected<ProcessOutput, std::string>> answers_;
    std::vector<ProcessCall> calls_;
    bool refuse_spawn_ = false;
};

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
