#pragma once
// Helpers of the desktop tests: child processes that are always ended by their pid, commands run to
// completion with a deadline, and waits with a deadline that fail the test instead of hanging it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace brindle::x11::testing {

// A program started in the background with a pipe to its standard input and one from its standard
// output; killed (SIGTERM, then SIGKILL) and reaped when dropped.
class Child {
  public:
    enum class Errors : std::uint8_t { Shown, Hidden };
    // The program is looked up through the search path. Standard error goes to the test's own unless
    // hidden (for chatty tools).
    static std::optional<Child> start(const std::vector<std::string>& argv, Errors errors = Errors::Shown);
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // Writes to the child's standard input; `close_input` closes it afterwards.
    bool write_input(const std::string& bytes);
    void close_input();
    // One line of the child's standard output, without its line feed; none when none came in time.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Everything the child writes to its standard output until it closes it; none at the deadline.
    std::optional<std::string> read_all(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits for the child to end by itself; its exit status, none when it did not end in time.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
    void stop();

  private:
    Child(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};

struct Finished {
    int status = -1; // the exit code, -1 when the program was killed at the deadline or did not start
    std::string output;
};

// Runs a program with `input` on its standard input and collects its standard output, killing it at
// the deadline.
Finished run(const std::vector<std::string>& argv, const std::string& input = {},
             std::chrono::milliseconds limit = std::chrono::seconds(20));

template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Bytes that are the same on every run.
std::string pattern_bytes(std::size_t size, std::uint32_t seed);

// The python interpreter that has the system's GTK bindings.
inline const char* SYSTEM_PYTHON = "/usr/bin/python3";

} // namespace brindle::x11::testing
