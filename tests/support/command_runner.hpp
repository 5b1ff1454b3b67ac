#pragma once
// Runs a page command through the dispatcher on the in-memory shell's main thread, as the desktop shell
// does, and records every answer it gave.

#include "lib/commands/commands.hpp"
#include "lib/history/sessions.hpp"
#include "support/sample_history.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::testing {

struct CommandOutcome {
    bool handled = false;
    std::vector<std::expected<std::string, CommandError>> answers;

    // The one answer; fails the calling test's expectations when there was not exactly one.
    [[nodiscard]] bool answered_once() const { return answers.size() == 1; }
    [[nodiscard]] bool ok() const { return answered_once() && answers[0].has_value(); }
    [[nodiscard]] std::string value() const { return ok() ? *answers[0] : std::string("<no value>"); }
    [[nodiscard]] std::string error() const {
        return answered_once() && !answers[0] ? answers[0].error().message : std::string("<no error>");
    }
    [[nodiscard]] std::string_view code() const {
        return answered_once() && !answers[0] ? error_code_name(answers[0].error().code) : "<no error>";
    }
    // The answer parsed as JSON (a snapshot, null or a boolean).
    [[nodiscard]] nlohmann::json json() const { return nlohmann::json::parse(value(), nullptr, false); }
};

inline CommandOutcome run_command(FakeShell& shell, const AppHandle& app, std::string_view name,
                                  std::string_view args_json = "{}") {
    CommandOutcome outcome;
    shell.run_on_main_sync([&] {
        outcome.handled =
            dispatch_command(app, name, args_json, [&](std::expected<std::string, CommandError> answer) {
                outcome.answers.push_back(std::move(answer));
            });
    });
    return outcome;
}

inline CommandOutcome run_command(TestApp& test, std::string_view name, std::string_view args_json = "{}") {
    return run_command(test.shell, test.app, name, args_json);
}

// An application whose shell has no windows at all, for the commands that must cope without "main".
struct WindowlessApp {
    FakeShell shell;
    FakePasteboard pasteboard;
    FakeAccessibility accessibility;
    ManualClock clock;
    AppHandle app{shell, Platform{.pasteboard = &pasteboard, .accessibility = &accessibility}, clock};
};

enum class Session { None, Cycle, Confirm };

// Fills the history with `kinds` (see sample_history) and starts the session, its overlay showing.
inline void start_session(TestApp& test, std::string_view kinds, Session session) {
    test.with_state([&](StateRecord& state) {
        state.history = sample_history(kinds);
        if (session == Session::Cycle) {
            ASSERT_TRUE(advance_cycle(state, test.app.values(), 1, std::nullopt).has_value());
        } else if (session == Session::Confirm) {
            ASSERT_TRUE(open_confirm_session(state, test.app.values(), 1).has_value());
        }
    });
    test.app.values().OVERLAY_VISIBLE = true;
}

inline std::uint64_t overlay_generation(TestApp& test) {
    return test.app.values().OVERLAY_GENERATION.load();
}

} // namespace brindle::testing
