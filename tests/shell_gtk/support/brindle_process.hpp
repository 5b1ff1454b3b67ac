#pragma once
// Brindle's test executable (brindle-test-control: the real start, plus the tests' control socket),
// started for a test on the test's desktop and ended by its pid. Through the socket (BRINDLE_TEST_CONTROL)
// a test runs script in the page's own world, as the page's own code would, to call the bridge and read
// the DOM.

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brindle::testing {

using Json = nlohmann::json;
// Changes to the inherited environment: a value of nullopt removes the variable.
using Environment = std::map<std::string, std::optional<std::string>>;

// A child process as /proc shows it; state 'Z' is a zombie nobody has reaped.
struct ChildProcess {
    pid_t pid;
    std::string name;
    char state;
};

class BrindleProcess {
  public:
    explicit BrindleProcess(Environment environment = {});
    ~BrindleProcess();
    BrindleProcess(const BrindleProcess&) = delete;
    BrindleProcess& operator=(const BrindleProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The exit code once the process has ended (128 + the signal when a signal ended it), or nothing
    // when it still runs after `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    // What it wrote to standard error so far.
    std::string standard_error() const;
    // Its child processes now (WebKit's web processes, zombies among them).
    std::vector<ChildProcess> children() const;

    // Runs `body` (the body of an async JavaScript function) in the page of `window` and returns its
    // result, or {"error": text}. Connects to the control socket on first use, waiting until Brindle
    // listens.
    Json run_js(const std::string& window, const std::string& body,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    bool connect_control(std::chrono::milliseconds timeout);
    void drop_control();

    std::string dir_;
    std::string socket_path_;
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    int control_ = -1;
    std::string pending_;
};

} // namespace brindle::testing
