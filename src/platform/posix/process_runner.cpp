// The machine's process runner: the program started and reaped by the one child-process helper.

#include "platform/process_runner.hpp"

#include "platform/posix/child_process.hpp"

namespace brindle {
namespace {

// Holds the program name. `start_open` builds a two-element argument vector (the program, then the
// argument) and hands it to `posix::start_detached`, passing that helper's error text on
// unchanged.
class PosixProcessRunner final : public ProcessRunner {
  public:
    explicit PosixProcessRunner(std::string program) : program_(std::move(program)) {}

    std::expected<void, std::string> start_open(std::string_view argument) override {
        const std::string argv[] = {program_, std::string(argument)};
        if (auto started = posix::start_detached(argv); !started) {
            return std::unexpected(std::move(started.error()));
        }
        return {};
    }

  private:
    std::string program_;
};

} // namespace

ProcessRunner& system_process_runner() {
    // A function-local static: one runner for the whole process, built on the first call.
    static PosixProcessRunner runner("xdg-open");
    return runner;
}

// Each call makes a new, independent runner owned by the caller.
std::unique_ptr<ProcessRunner> make_process_runner(std::string program) {
    return std::make_unique<PosixProcessRunner>(std::move(program));
}

} // namespace brindle
