// The native half of the page bridge: reading a call, routing it by the capability, telling Brindle's own
// pages from any other, and the event detail the pages receive.

#include "shell/gtk/page_bridge.hpp"

#include "lib/commands/commands.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindle::gtk {
namespace {

const AppConfig config = make_app_config("brindle.app");

TEST(PageBridge, ReadsACallAndKeepsItsArgumentsAsAnObject) {
    auto call = parse_bridge_message(R"({"cmd":"remove_history_item","args":{"id":"clip-3"}})");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->cmd, "remove_history_item");
    EXPECT_EQ(nlohmann::json::parse(call->args_json), nlohmann::json({{"id", "clip-3"}}));

    for (const char* without_args : {R"({"cmd":"get_snapshot"})", R"({"cmd":"get_snapshot","args":null})"}) {
        auto bare = parse_bridge_message(without_args);
        ASSERT_TRUE(bare) << without_args;
        EXPECT_EQ(bare->args_json, "{}");
    }
}

TEST(PageBridge, RefusesMalformedCalls) {
    const std::string huge =
        R"({"cmd":"get_snapshot","args":{"x":")" + std::string(MAX_BRIDGE_MESSAGE_BYTES, 'a') + R"("}})";
    const struct {
        std::string message;
        ErrorCode code;
    } cases[] = {
        {"not json", ErrorCode::InvalidCall},
        {"[]", ErrorCode::InvalidCall},
        {R"("get_snapshot")", ErrorCode::InvalidCall},
        {"{}", ErrorCode::InvalidCall},
        {R"({"cmd":7})", ErrorCode::InvalidCall},
        {"{\"cmd\":\"\xff\"}", ErrorCode::InvalidCall},
        {huge, ErrorCode::InvalidCall},
        {R"({"cmd":"get_snapshot","args":[1]})", ErrorCode::InvalidArguments},
        {R"({"cmd":"get_snapshot","args":"x"})", ErrorCode::InvalidArguments},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 60));
        const auto call = parse_bridge_message(c.message);
        ASSERT_FALSE(call);
        EXPECT_EQ(call.error().code, c.code) << call.error();
    }
}

TEST(PageBridge, ReadsTheEventsAPageListensToAndNothingElseAsSuch) {
    EXPECT_EQ(parse_listen_message(R"({"listen":["brindle://snapshot","brindle://update-progress"]})"),
              (std::vector<std::string>{"brindle://snapshot", "brindle://update-progress"}));
    EXPECT_EQ(parse_listen_message(R"({"listen":[]})"), std::vector<std::string>{});
    for (const char* other :
         {R"({"cmd":"get_snapshot","args":{"listen":[]}})", R"({"listen":"x"})", R"({"listen":[1]})",
          R"({"listen":[],"cmd":"get_snapshot"})", R"({"listen":[)", R"({"resync":true})"}) {
        EXPECT_FALSE(parse_listen_message(other)) << other;
    }
}

// {"id": [[...]]} with the argument object at the first level and `depth` levels in all.
std::string nested_id_args(std::size_t depth) {
    return R"({"id":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(PageBridge, RefusesArgumentsNestedTooDeepBeforeAnythingWalksThem) {
    const auto message = [](const std::string& args) {
        return R"({"cmd":"remove_history_item","args":)" + args + "}";
    };
    // At the limit the call goes through to the command, which refuses the value as no id.
    auto at_limit = parse_bridge_message(message(nested_id_args(MAX_BRIDGE_ARGUMENT_DEPTH)));
    ASSERT_TRUE(at_limit) << at_limit.error().message;
    testing::TestApp t;
    std::string answer;
    ASSERT_TRUE(dispatch_command(t.app, at_limit->cmd, at_limit->args_json,
                                 [&](auto result) { answer = result ? *result : result.error().message; }));
    EXPECT_EQ(answer, "Invalid arguments for command remove_history_item: expected a string for 'id'.");

    // Brackets inside strings, escaped quotes among them, are text.
    const std::string brackets(1000, '[');
    EXPECT_TRUE(parse_bridge_message(message(R"({"id":"\")" + brackets + R"("})")));

    for (const std::size_t depth : {MAX_BRIDGE_ARGUMENT_DEPTH + 1, std::size_t{100'000}}) {
        auto deep = parse_bridge_message(message(nested_id_args(depth)));
        ASSERT_FALSE(deep) << depth;
        EXPECT_EQ(deep.error().code, ErrorCode::InvalidCall);
        EXPECT_EQ(deep.error().message,
                  "Brindle refused a command call whose arguments are nested more than 64 levels deep.");
    }
}

// The dispatcher reads its arguments again, without the bridge's cap: the deepest value that fits in its
// size limit must still get an answer.
TEST(PageBridge, TheDispatcherAnswersTheDeepestArgumentItsSizeLimitLetsThrough) {
    const std::string args = nested_id_args(MAX_COMMAND_ARGS_BYTES / 2 - 4);
    ASSERT_LE(args.size(), MAX_COMMAND_ARGS_BYTES);
    testing::TestApp t;
    std::string answer;
    ASSERT_TRUE(dispatch_command(t.app, "remove_history_item", args,
                                 [&](auto result) { answer = result ? *result : result.error().message; }));
    EXPECT_EQ(answer, "Invalid arguments for command remove_history_item: expected a string for 'id'.");
}

// The handler can only reject with a text; the bridge script reads code and text back out of it.
TEST(PageBridge, AnErrorTravelsToTheBridgeAsJsonWithItsCode) {
    const auto text =
        bridge_error_text({ErrorCode::InvalidShortcut, "Invalid Brindle shortcut 'Ctrl+\"é': no key"});
    EXPECT_EQ(nlohmann::json::parse(text),
              nlohmann::json(
                  {{"code", "invalid_shortcut"}, {"error", "Invalid Brindle shortcut 'Ctrl+\"é': no key"}}));
    // A bare text, as a body that names no code answers, is a plain failure.
    EXPECT_EQ(nlohmann::json::parse(bridge_error_text(std::string("no"))),
              nlohmann::json({{"code", "failed"}, {"error", "no"}}));
}

TEST(PageBridge, RoutesCoreAndPluginCallsAndRefusesTheRest) {
    auto core =
        route_bridge_call(config.capability, "main", {"set_image_history_enabled", R"({"enabled":true})"});
    ASSERT_TRUE(core) << core.error();
    EXPECT_EQ(core->kind, RoutedCall::Kind::Core);
    EXPECT_EQ(core->command, "set_image_history_enabled");
    EXPECT_EQ(core->args_json, R"({"enabled":true})");

    auto plugin =
        route_bridge_call(config.capability, "overlay", {"plugin:dialog|ask", R"({"message":"Sure?"})"});
    ASSERT_TRUE(plugin) << plugin.error();
    EXPECT_EQ(plugin->kind, RoutedCall::Kind::Plugin);
    EXPECT_EQ(plugin->plugin, "dialog");
    EXPECT_EQ(plugin->command, "ask");

    for (const char* cmd : {"plugin:global-shortcut|register", "delete_everything", "plugin:process"}) {
        auto refused = route_bridge_call(config.capability, "main", {cmd, "{}"});
        ASSERT_FALSE(refused) << cmd;
        EXPECT_EQ(refused.error().code, ErrorCode::Refused);
        EXPECT_EQ(refused.error().message,
                  "Brindle refused the command '" + std::string(cmd) + "': this page may not call it.");
    }
    EXPECT_FALSE(route_bridge_call(config.capability, "devtools", {"get_snapshot", "{}"}));
}

// A name the capability lets through but the core does not know would be refused at run time as unknown;
// the two tables must agree.
TEST(PageBridge, EveryCoreCommandOfTheCapabilityIsKnownToTheCore) {
    testing::TestApp t;
    int known = 0;
    for (const Permission& permission : config.capability.permissions) {
        for (const std::string& command : permission.commands) {
            if (command.starts_with("plugin:")) {
                continue;
            }
            int answers = 0;
            const bool found = dispatch_command(t.app, command, "{}", [&](auto) { ++answers; });
            EXPECT_TRUE(found) << command;
            EXPECT_EQ(answers, 1) << command;
            ++known;
        }
    }
    EXPECT_EQ(known, 17);
}

TEST(PageBridge, OnlyBrindlesOwnOriginIsItsPage) {
    for (const char* own :
         {"brindle://app/index.html", "brindle://app/index.html?overlay=1", "brindle://app/x/y"}) {
        EXPECT_TRUE(is_own_page_uri(config, own)) << own;
    }
    for (const char* foreign :
         {"brindle://app", "brindle://app.example.com/index.html", "brindle://apple/index.html",
          "brindle://other/index.html", "https://app/index.html", "http://localhost:1431/index.html",
          "about:blank", "data:text/html,<p>", "file:///index.html", "brindle:app/index.html", ""}) {
        EXPECT_FALSE(is_own_page_uri(config, foreign)) << foreign;
    }
}

} // namespace
} // namespace brindle::gtk
