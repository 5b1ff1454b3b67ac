#include "support/command_runner.hpp"

#include <gtest/gtest.h>

namespace brindle::testing {
namespace {

// Surrounding blanks are trimmed and the scheme and host match regardless of case. A host that
// only starts with the accepted name, an embedded newline, or an empty string is refused, and the
// error echoes the untrimmed text.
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
    // Only the accepted address reaches the runner, trimmed but with its case kept.
    EXPECT_EQ(test.process_runner.opened(), std::vector<std::string>{"HTTPS://Brindle.app/Docs"});
    EXPECT_EQ(test.accessibility.prompts.load(), 0);
}

TEST(OpenExternalUrl, ReportsARunnerThatCannotStartOpen) {
    TestApp test;
    // The runner's reason is appended after the command's own prefix.
    test.process_runner.refuse("No such file or directory");
    EXPECT_EQ(run_command(test, "open_external_url", R"({"url":"https://brindle.app/"})").error(),
              "Failed to open URL: No such file or directory");
}

TEST(PermissionCommands, OpenTheirSettingsThenHideTheMainWindow) {
    static const struct {
        const char* command;
        const char* place;
        // Only the accessibility command prompts for trust, once; the input monitoring one never
        // does.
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
        // The hide time is stamped from the test clock at the moment of the hide.
        EXPECT_EQ(test.app.values().LAST_MAIN_HIDE_MS.load(), test.clock.current_time_ms());
        EXPECT_EQ(test.accessibility.prompts.load(), c.prompts);
        EXPECT_EQ(test.system_settings.opened(), std::vector<std::string>{c.place});
        EXPECT_TRUE(test.process_runner.opened().empty());

        // The platform's reason follows the command's own prefix, with the main window left up to show it;
        // without settings the command says so.
        test.shell.run_on_main_sync([&] { (void)test.shell.show_window({"main"}); });
        test.system_settings.refuse("no accessibility settings program is installed");
        EXPECT_EQ(run_command(test, c.command).error(),
                  "Failed to open the desktop settings: no accessibility settings program is installed");
        EXPECT_TRUE(test.shell.window("main").visible);
        // With no settings program at all, the command reports a fixed reason instead of calling
        // anything.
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
        // The settings are opened first here, so an error can be shown in the main window.
        {"open_accessibility_settings", {"prompt while shown"}},
        {"request_accessibility_permission", {"prompt after the hide", "trust after the hide"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TestApp test;
        std::vector<std::string> queries;
        // Records each accessibility query together with whether the main window was visible when
        // it ran.
        test.accessibility.query_hook = [&](const char* query) {
            queries.push_back(std::string(query) +
                              (test.shell.window("main").visible ? " while shown" : " after the hide"));
        };
        EXPECT_TRUE(run_command(test, c.command).ok());
        EXPECT_EQ(queries, c.queries);
    }
}

// Switching on assistive technologies is tried once per command. On success, the earlier "Enable
// Accessibility" error is cleared only if trust is granted, and the main window is hidden. A
// refusal keeps the window shown and puts the platform's reason in lastError.
TEST(RequestAccessibilityPermission, SwitchesOnAssistiveTechnologiesAndSaysWhatItDid) {
    static const struct {
        const char* name;
        bool trusted;
        std::optional<std::string> refusal;
        const char* status;
        std::optional<std::string> error;
        bool main_visible;
    } cases[] = {
        {"switched on", true, std::nullopt,
         "Assistive technologies are switched on: browsers now show Brindle where their text caret is.",
         std::nullopt, false},
        {"switched on without synthetic input", false, std::nullopt,
         "Assistive technologies are switched on: browsers now show Brindle where their text caret is.",
         "Enable Accessibility to use Brindle.", false},
        {"refused", true, "the accessibility bus is not running",
         "Brindle could not switch on assistive technologies.",
         "Brindle could not switch on assistive technologies: the accessibility bus is not running", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp test;
        test.shell.run_on_main_sync([&] { (void)test.shell.show_window({"main"}); });
        test.accessibility.trusted = c.trusted;
        test.accessibility.assistive_error = c.refusal;
        test.with_state(
            [](StateRecord& state) { state.last_error = "Enable Accessibility to use Brindle."; });

        const auto outcome = run_command(test, "request_accessibility_permission");
        const auto snapshot = outcome.json();
        EXPECT_EQ(test.accessibility.assistive_switches.load(), 1);
        EXPECT_EQ(snapshot["lastStatus"], c.status);
        // A JSON null lastError is compared as an empty optional.
        EXPECT_EQ(snapshot["lastError"].is_null() ? std::nullopt
                                                  : std::optional<std::string>(snapshot["lastError"]),
                  c.error);
        EXPECT_EQ(test.shell.window("main").visible, c.main_visible);
        const auto published = test.shell.events_named("brindle://snapshot");
        ASSERT_EQ(published.size(), 1u);
        // The command returns the same snapshot JSON that it publishes, and publishes it once.
        EXPECT_EQ(published[0].payload, outcome.value());
        EXPECT_TRUE(test.process_runner.opened().empty());
    }
}

} // namespace
} // namespace brindle::testing
