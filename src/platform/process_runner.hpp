#pragma once
// Child processes of system tools, always started directly with an argument list, never through a
// shell, so no argument can change what runs.

#include <expected>
#include <string>
#include <vector>

namespace brindle {

struct ProcessOutput {
    int exit_status = 0; // the exit code; non-zero also when the process ended by a signal
    std::string standard_output;
    std::string standard_error;
};

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    // Runs `program` with `arguments`, waits for it to end and captures both output streams. The error
    // says why it could not be started.
    virtual std::expected<ProcessOutput, std::string>
    run_and_wait(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Starts `program` with exactly one argument, detached; does not wait for it. The error says why it
    // could not be started.
    virtual std::expected<void, std::string> spawn_detached(const std::string& program,
                                                            const std::string& argument) = 0;
};

} // namespace brindle
