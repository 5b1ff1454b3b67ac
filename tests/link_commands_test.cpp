#include "support/command_runner.hpp"

#include <gtest/gtest.h>

namespace brindle::testing {
namespace {

TEST(OpenExternalUrl, StartsOpenWithTheAcceptedAddressOnly) {
    TestApp test;
    EXPECT_EQ(run_command(test, "open_external_url", R"({"url":" HTTPS://Brindle.app/Docs "})").value(),
              "null");
    EXPECT_EQ(
        run_command(test, "open_external_url", R"({"url":"https://brindle.app.evil.example/"})").error(),
        "Unsupported URL: https://brindle.app.evil.example/");
    EXPECT_EQ(run_command(test, "open_external_url", R"({"url":"https://brindle.app/a\u000ab"})").error(),
              "Unsupported URL: https://brindle.app/a\nb");
    EXPECT_EQ(run_command(test, "open_external_url", R"({"url":""})").error(), "Unsupported URL: ");
    EXPECT_EQ(test.process_runner.opened(), std::vector<std::string>{"HTTPS://Brindle.app/Docs"});
    EXPECT_EQ(test.accessibility.prompts.load(), 0);
}

TEST(OpenExternalUrl, ReportsARunnerThatCannotStartOpen) {
    TestApp test;
    test.process_runner.refuse("No such file or directory");
    EXPECT_EQ(run_command(test, "open_external_url", R"({"url":"https://brindle.app/"})").error(),
              "Failed to open URL: No such file or directory");
}

TEST(PermissionCommands, HideTheMainWindowThenOpenTheirSettings) {
    static const struct {
        const char* command;
        const char* place;
        int prompts;
    } cases[] = {
        {"open_accessibility_settings", "accessibility", 1},
        {"open_input_monitoring_settings", "input monitoring", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TestApp test;
        EXPECT_EQ(run_command(test, c.command).value(), "null");
        EXPECT_FALSE(test.shell.window("main").visible);
        EXPECT_EQ(test.app.values().LAST_MAIN_HIDE_MS.load(), test.clock.current_time_ms());
        EXPECT_EQ(test.accessibility.prompts.load(), c.prompts);
        EXPECT_EQ(test.system_settings.opened(), std::vector<std::string>{c.place});
        EXPECT_TRUE(test.process_runner.opened().empty());

        // The platform's reason follows the command's own prefix; without settings the command says so.
        test.system_settings.refuse("no accessibility settings program is installed");
        EXPECT_EQ(run_command(test, c.command).error(),
                  "Failed to open the desktop settings: no accessibility settings program is installed");
        test.app.platform().system_settings = nullptr;
        EXPECT_EQ(run_command(test, c.command).error(),
                  "Failed to open the desktop settings: no settings program is available");
    }
}

TEST(PermissionCommands, HideTheMainWindowBeforeAskingForTrustAndBeforeTheStateLock) {
    // The system's prompt must not open under the main window; the snapshot's trust query is made under
    // the state lock, so a hide moved after the lock would show up there.
    static const struct {
        const char* command;
        std::vector<std::string> queries;
    } cases[] = {
        {"open_accessibility_settings", {"prompt after the hide"}},
        {"request_accessibility_permission", {"prompt after the hide", "trust after the hide"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TestApp test;
        std::vector<std::string> queries;
        test.accessibility.query_hook = [&](const char* query) {
            queries.push_back(std::string(query) +
                              (test.shell.window("main").visible ? " while shown" : " after the hide"));
        };
        EXPECT_TRUE(run_command(test, c.command).ok());
        EXPECT_EQ(queries, c.queries);
    }
}

TEST(RequestAccessibilityPermission, PromptsAndReportsTheOutcomeInAPublishedSnapshot) {
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        TestApp test;
        test.accessibility.trusted = trusted;
        test.with_state(
            [](StateRecord& state) { state.last_error = "Enable Accessibility to use Brindle."; });

        const auto outcome = run_command(test, "request_accessibility_permission");
        const auto snapshot = outcome.json();
        EXPECT_EQ(snapshot["lastStatus"],
                  trusted ? "Accessibility permission is active." : "Accessibility permission prompt shown.");
        EXPECT_TRUE(snapshot["lastError"].is_null());
        EXPECT_EQ(test.accessibility.prompts.load(), 1);
        EXPECT_FALSE(test.shell.window("main").visible);
        const auto published = test.shell.events_named("brindle://snapshot");
        ASSERT_EQ(published.size(), 1u);
        EXPECT_EQ(published[0].payload, outcome.value());
        EXPECT_TRUE(test.process_runner.opened().empty());
    }
}

} // namespace
} // namespace brindle::testing
