#pragma once
// In-memory system tools: every run is recorded with its program and arguments; a test sets the answer
// of each program (output and status, or a start failure). Unknown programs cannot be started.

#include "platform/tool_runner.hpp"

#include <map>
#include <mutex>

namespace brindle::testing {

struct ToolCall {
    std::string program;
    std::vector<std::string> arguments;
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

class FakeToolRunner final : public ToolRunner {
  public:
    std::expected<ToolOutput, std::string> run_tool(const std::string& program,
                                                    const std::vector<std::string>& arguments) override {
        std::lock_guard guard(lock_);
        calls_.push_back({program, arguments});
        auto it = answers_.find(program);
        if (it == answers_.end()) {
            return std::unexpected("fake tool: " + program + " not found");
        }
        return it->second;
    }

    // --- test controls ---------------------------------------------------------------------------
    void answer(const std::string& program, std::expected<ToolOutput, std::string> result) {
        std::lock_guard guard(lock_);
        answers_.insert_or_assign(program, std::move(result));
    }
    std::vector<ToolCall> calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

  private:
    std::mutex lock_;
    std::map<std::string, std::expected<ToolOutput, std::string>> answers_;
    std::vector<ToolCall> calls_;
};

} // namespace brindle::testing
