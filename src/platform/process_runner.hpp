#pragma once
// Child processes of the system's tools. The core starts the `open` tool to hand a web address to the
// system's default browser; the desktop stand-in is xdg-open. The argument is passed
// as one argument vector element with no shell in between, so no character in it is ever interpreted.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace brindle {

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    // Starts `open` (looked up through the search path) with exactly `argument` as its one argument,
    // inheriting standard input, output and error, and does not wait for it: its exit status is never
    // read. The error is the system's text when the process cannot be started.
    virtual std::expected<void, std::string> start_open(std::string_view argument) = 0;
};

// The runner of this machine: starts xdg-open.
ProcessRunner& system_process_runner();

// A runner that starts `program` in place of `open`; the machine's runner is one of these.
std::unique_ptr<ProcessRunner> make_process_runner(std::string program);

} // namespace brindle
