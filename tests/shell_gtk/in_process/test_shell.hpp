#pragma once
// The GTK shell under test, live for the whole test program: main() runs its event loop on the main
// thread and the tests on a thread of their own, so every test drives the shell the way the core does,
// through the shell interface from another thread. The shell serves the tests' own page
// (tests/shell_gtk/page), and its command handler answers a few commands in the ways a command can
// answer.

#include "shell/shell.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::testing {

using Json = nlohmann::json;

struct CommandCall {
    std::string name;
    Json args;
    bool on_main_thread = false;
};

class TestShell {
  public:
    static TestShell& get();

    Shell& shell() { return *shell_; }

    std::vector<CommandCall> calls();
    std::vector<WindowEvent> window_events();
    void clear_records();

    // Runs `fn` on the main thread and waits for it, at most `timeout`; false when it did not run.
    bool on_main(const std::function<void()>& fn,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Runs `body`, the body of an async JavaScript function, in the page's own world of the window and
    // returns its result (JSON), or {"error": text}.
    Json run_js(std::string_view label, std::string_view body,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The address the window's web view shows now.
    std::string page_uri(std::string_view label);

    // --- used by main() ---
    void create(Shell& shell);

  private:
    Shell* shell_ = nullptr;
    std::mutex lock_;
    std::vector<CommandCall> calls_;
    std::vector<WindowEvent> events_;
};

} // namespace brindle::testing
