/*
 * Tests the command dispatcher through run_command. The names in EVERY_COMMAND must equal
 * command_names in order. Each name must be handled with exactly one successful JSON answer, and
 * every near-miss name must go unhandled, with no answer and no shell event. Argument checks must
 * refuse missing, mistyped or malformed input before any command body runs. Each case builds a
 * fresh TestApp, and observable_state turns everything a body could touch into one string, so a
 * refusal can be shown to change nothing.
 */
#include "lib/commands/commands.hpp"
#include "lib/history/snapshot.hpp"
#include "support/command_runner.hpp"
#include "support/sample_history.hpp"

#include <gtest/gtest.h>

namespace brindle::testing {
namespace {

// Each command with arguments that let its body run.
const struct {
    // The table order is the order command_names must return; args is JSON text whose keys and
    // types pass the command's checks.
    const char* name;
    const char* args;
} EVERY_COMMAND[] = {
    {"get_snapshot", "{}"},
    {"trigger_cycle", "{}"},
    {"reset_cycle", "{}"},
    {"clear_history", "{}"},
    {"remove_history_item", R"({"id":"clip-1"})"},
    {"main_window_visible", "{}"},
    {"set_global_shortcuts", R"({"shortcuts":["Shift+Cmd+V"]})"},
    {"clear_global_shortcuts", "{}"},
    {"set_update_available", R"({"available":true})"},
    {"set_image_history_enabled", R"({"enabled":true})"},
    {"set_confirm_paste_enabled", R"({"enabled":true})"},
    {"open_external_url", R"({"url":"https://brindle.app/"})"},
    {"open_accessibility_settings", "{}"},
    {"open_input_monitoring_settings", "{}"},
    {"request_accessibility_permission", "{}"},
    {"resize_main_window_to_content", R"({"height":400})"},
    {"keep_main_window_visible_for_native_dialog", "{}"},
};

// The vector comparison is ordered and exact, so a reordered, duplicated, extra or missing name in
// command_names all fail.
TEST(DispatchCommand, ListsTheSeventeenNamesOnce) {
    std::vector<std::string_view> documented;
    for (const auto& command : EVERY_COMMAND) {
        documented.emplace_back(command.name);
    }
    // Copying the names into a vector of string views lets EXPECT_EQ compare them element by
    // element and print both lists on failure.
    const auto names = command_names();
    EXPECT_EQ(std::vector<std::string_view>(names.begin(), names.end()), documented);
}

TEST(DispatchCommand, HandlesEachOfTheSeventeenNamesWithExactlyOneAnswer) {
    for (const auto& command : EVERY_COMMAND) {
        SCOPED_TRACE(command.name);
        // A new TestApp for each command keeps one command's effects, such as a cleared history,
        // from reaching the next.
        TestApp test;
        test.grant_everything();
        test.with_state([](StateRecord& state) { state.history = sample_history("tt"); });
        // The main window shows, opened while another application's window had the focus.
        test.app.values().FOCUS_BEFORE_MAIN = 500;
        const auto outcome = run_command(test, command.name, command.args);
        EXPECT_TRUE(outcome.handled);
        // ASSERT stops the whole test when the answer count is not one, because reading answers[0]
        // below would then mean nothing.
        ASSERT_TRUE(outcome.answered_once());
        EXPECT_TRUE(outcome.answers[0].has_value()) << outcome.answers[0].error();
        // accept only checks that the answer parses, so any JSON value passes, including null or
        // true.
        EXPECT_TRUE(nlohmann::json::accept(outcome.value()));
    }
}

TEST(DispatchCommand, LeavesEveryOtherNameUnhandledAndUnanswered) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL, so "get_snapshot\0" is 13 characters long. A match that
    // stopped at the NUL would treat it as get_snapshot.
    for (const std::string& name :
         {"Get_snapshot"s, "GET_SNAPSHOT"s, "get_snapshot "s, " get_snapshot"s, "get-snapshot"s,
          "getSnapshot"s, "get_snapshot\0"s, "get_snapshots"s, "get_snapsho"s, ""s, "resize_main_window"s,
          "open_url"s, "set_global_shortcut"s, "plugin:global-shortcut|register"s}) {
        SCOPED_TRACE(name);
        TestApp test;
        const auto outcome = run_command(test, name, "{}");
        EXPECT_FALSE(outcome.handled);
        EXPECT_TRUE(outcome.answers.empty());
        // No shell event shows that no body ran and nothing was published.
        EXPECT_TRUE(test.shell.events().empty());
    }
}

// Everything a body could have changed, to show that a refused argument ran nothing.
std::string observable_state(TestApp& test) {
    // The snapshot is built and serialized inside with_state. The counters appended after it cover
    // the side effects the argument-taking commands can have: events, opened addresses, shortcut
    // key code, overlay generation, and whether the main window was sized.
    std::string out = test.with_state(
        [&](StateRecord& state) { return serialize_snapshot(build_snapshot(test.app, state)); });
    out += "|events " + std::to_string(test.shell.events().size());
    out += "|opened " + std::to_string(test.process_runner.opened().size());
    out += "|key " + std::to_string(test.app.values().SHORTCUT_KEY_CODE.load());
    out += "|overlay " + std::to_string(test.app.values().OVERLAY_GENERATION.load());
    const auto main = test.shell.window("main");
    out += main.size ? "|sized" : "|unsized";
    return out;
}

TEST(DispatchCommand, RefusesMissingAndMistypedArgumentsNamingTheCommandAndTheKey) {
    // Each case gives a command, the key its body reads, and texts that must be refused: the key
    // missing or in another case, the wrong JSON type, null, the value wrapped in an array or
    // object, or a neighbouring key. A height of 1e400 overflows a double.
    static const struct {
        const char* name;
        const char* key;
        std::vector<const char*> refused;
    } cases[] = {
        {"remove_history_item",
         "id",
         {"{}", R"({"ID":"clip-1"})", R"({"id":1})", R"({"id":null})", R"({"id":["clip-1"]})",
          R"({"id":{"id":"clip-1"}})", R"({"id":true})"}},
        {"set_global_shortcuts",
         "shortcuts",
         {"{}", R"({"shortcuts":"Shift+Cmd+V"})", R"({"shortcuts":[1]})",
          R"({"shortcuts":["Shift+Cmd+V",null]})", R"({"shortcuts":[["Shift+Cmd+V"]]})",
          R"({"shortcuts":{}})", R"({"shortcuts":null})"}},
        {"set_update_available",
         "available",
         {"{}", R"({"available":1})", R"({"available":"true"})", R"({"available":null})",
          R"({"enabled":true})"}},
        {"set_image_history_enabled",
         "enabled",
         {"{}", R"({"enabled":0})", R"({"enabled":"false"})", R"({"enabled":[true]})"}},
        {"set_confirm_paste_enabled", "enabled", {"{}", R"({"enabled":1})", R"({"Enabled":true})"}},
        {"open_external_url",
         "url",
         {"{}", R"({"url":1})", R"({"url":["https://brindle.app/"]})", R"({"url":null})",
          R"({"href":"https://brindle.app/"})"}},
        {"resize_main_window_to_content",
         "height",
         {"{}", R"({"height":"500"})", R"({"height":null})", R"({"height":true})", R"({"height":[500]})",
          R"({"height":1e400})"}},
    };
    for (const auto& c : cases) {
        for (const char* args : c.refused) {
            SCOPED_TRACE(std::string(c.name) + " " + args);
            TestApp test;
            test.grant_everything();
            test.with_state([](StateRecord& state) { state.history = sample_history("tt"); });
            // The fingerprint is taken after seeding, so only the command's own effect is
            // compared.
            const std::string before = observable_state(test);
            const auto outcome = run_command(test, c.name, args);
            EXPECT_TRUE(outcome.handled);
            EXPECT_EQ(outcome.code(), "invalid_arguments");
            const std::string error = outcome.error();
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
            // The key is searched with its quotes, so 'id' does not match inside another word of
            // the message.
            EXPECT_NE(error.find(std::string("'") + c.key + "'"), std::string::npos) << error;
            EXPECT_EQ(observable_state(test), before);
        }
    }
}

// Covers empty text, non-JSON, unclosed braces, wrong top-level types, raw non-UTF-8 bytes, a lone
// surrogate escape, trailing text, a raw NUL, nesting 20,000 and 30,000 deep, and an over-limit
// text. Each must end as a handled refusal that names the command and 'url' and opens nothing.
TEST(DispatchCommand, SurvivesHostileArgumentTexts) {
    using namespace std::string_literals;
    const std::string deep = std::string(20'000, '[') + std::string(20'000, ']');
    const std::string nested_url = R"({"url":)" + std::string(30'000, '[') + std::string(30'000, ']') + "}";
    // The 'a' run alone equals MAX_COMMAND_ARGS_BYTES, so with the prefix and closing characters
    // the text is over the limit.
    const std::string oversized =
        R"({"url":"https://brindle.app/)" + std::string(MAX_COMMAND_ARGS_BYTES, 'a') + "\"}";
    for (const std::string& args :
         {""s, "not json"s, "{"s, "[]"s, "null"s, "\"url\""s, "{\"url\":\"\xff\xfe\"}"s,
          "{\"url\":\"\\ud800\"}"s, "{\"url\":\"https://brindle.app/\"} trailing"s, "{\"url\":\"a\0b\"}"s,
          deep, nested_url, oversized}) {
        // The trace is cut to 40 characters so the deep and oversized inputs do not flood the
        // failure output.
        SCOPED_TRACE(args.substr(0, 40));
        TestApp test;
        const auto outcome = run_command(test, "open_external_url", args);
        EXPECT_TRUE(outcome.handled);
        EXPECT_NE(outcome.error().find("open_external_url"), std::string::npos);
        EXPECT_NE(outcome.error().find("'url'"), std::string::npos);
        EXPECT_TRUE(test.process_runner.opened().empty());
    }
}

TEST(DispatchCommand, TakesTheArgumentAsItStandsAndIgnoresTheRest) {
    // One TestApp serves all three calls, so opened() at the end holds every address either
    // open_external_url call passed on.
    TestApp test;
    // The last of repeated keys counts, as in the page's own JSON; unknown keys are ignored.
    EXPECT_EQ(run_command(test, "open_external_url",
                          R"({"url":"https://evil.example/","url":"https://brindle.app/x","extra":[1,{}]})")
                  .value(),
              "null");
    // A NUL inside the text is part of it and makes the address unsupported.
    const auto unsupported =
        run_command(test, "open_external_url", R"({"url":"https://brindle.app/\u0000"})");
    // The explicit length 38 is 17 prefix characters, a 20-character address and the NUL. Without
    // it, the constructor would stop at the NUL.
    EXPECT_EQ(unsupported.error(), std::string("Unsupported URL: https://brindle.app/\0", 38));
    // The code is failed, not invalid_arguments: the value had the right type, so the refusal came
    // from the body.
    EXPECT_EQ(unsupported.code(), "failed");
    EXPECT_EQ(test.process_runner.opened(), std::vector<std::string>{"https://brindle.app/x"});
    // Commands without arguments do not read the argument text at all.
    EXPECT_EQ(run_command(test, "main_window_visible", "garbage").value(), "true");
}

} // namespace
} // namespace brindle::testing
