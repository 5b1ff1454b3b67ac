// The machine's process runner over posix_spawnp. A started child is reaped by a small detached thread
// so that it does not linger as a zombie; its status is discarded.

#include "platform/process_runner.hpp"

#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace brindle {
namespace {

class PosixProcessRunner final : public ProcessRunner {
  public:
    explicit PosixProcessRunner(std::string program) : program_(std::move(program)) {}

    std::expected<void, std::string> start_open(std::string_view argument) override {
        // An argument vector element ends at its first NUL; cutting the argument short there would start
        // the tool with something other than what was asked for.
        if (argument.find('\0') != std::string_view::npos) {
            return std::unexpected(std::string("the argument holds a NUL character"));
        }
        std::string arg(argument);
        char* argv[] = {program_.data(), arg.data(), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv, environ);
        if (rc != 0) {
            return std::unexpected(std::string(std::strerror(rc)));
        }
        try {
            std::thread([pid] { (void)waitpid(pid, nullptr, 0); }).detach();
        } catch (const std::system_error&) {
            // Without a reaper the child stays a zombie until Brindle exits; it has started all the same.
        }
        return {};
    }

  private:
    std::string program_;
};

} // namespace

ProcessRunner& system_process_runner() {
    static PosixProcessRunner runner("xdg-open");
    return runner;
}

std::unique_ptr<ProcessRunner> make_process_runner(std::string program) {
    return std::make_unique<PosixProcessRunner>(std::move(program));
}

} // namespace brindle
