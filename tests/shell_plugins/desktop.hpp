#pragma once
// Helpers for the plug-in tests on the private X desktop (scripts/with-desktop): waiting while the GTK main
// loop runs, and running the desktop's tools (xdotool) without stopping the loop. Every wait has a deadline
// that fails the test instead of hanging it.

#include "shell/shell.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brindle::gtk::testing {

using namespace std::chrono_literals;

// Runs the GTK main loop until `condition` holds or `limit` passes; returns whether it held.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s);

// Runs the GTK main loop for `duration`.
void pump_for(std::chrono::milliseconds duration);

struct CommandResult {
    int exit_code = -1;
    std::string output; // standard output
};

// Runs a program (searched on PATH) while the GTK main loop keeps running, so a tool that waits for
// Brindle's windows cannot deadlock with it. Ends the program by its pid after `limit`; nullopt then.
std::optional<CommandResult> run_command(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds limit = 10s,
                                         const std::vector<std::string>& extra_environment = {});

// A plug-in command's answer, once it came.
using Answer = std::optional<std::expected<std::string, CommandError>>;

// A reply that stores the answer and fails the test when it comes a second time.
CommandReply into(Answer& answer);

// The ids of the top-level windows whose title is exactly `title` (xdotool search), as decimal texts.
std::vector<std::string> windows_titled(const std::string& title);

} // namespace brindle::gtk::testing
