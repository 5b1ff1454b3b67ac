#pragma once
// System tools run to completion for their output (the bundle identifier for the diagnostics comes from
// one). A tool is started directly with its argument list, never through a shell, so no argument can
// change what runs.

#include <expected>
#include <string>
#include <vector>

namespace brindle {

struct ToolOutput {
    int exit_status = 0; // the exit code; non-zero also when the tool ended by a signal
    std::string standard_output;
    std::string standard_error;
};

class ToolRunner {
  public:
    virtual ~ToolRunner() = default;
    // Runs `program` with `arguments`, waits for it to end and captures both output streams. The error
    // says why it could not be started.
    virtual std::expected<ToolOutput, std::string> run_tool(const std::string& program,
                                                            const std::vector<std::string>& arguments) = 0;
};

} // namespace brindle
