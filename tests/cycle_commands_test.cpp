#include "lib/tray_status.hpp"
#include "support/command_runner.hpp"
#include "support/sample_clips.hpp"

#include <gtest/gtest.h>

namespace brindle::testing {
namespace {

TEST(GetSnapshot, RefreshesTheTrayFromTheAnswerWithoutAnEvent) {
    TestApp test;
    test.grant_everything();
    TrayIconConfig tray;
    tray.id = TRAY_ICON_ID;
    test.shell.run_on_main_sync([&] { ASSERT_TRUE(test.shell.build_tray_icon(tray)); });
    test.with_state([](StateRecord& state) { save_sample_clips(state, {"a", "b", "c"}); });

    const auto outcome = run_command(test, "get_snapshot");
    EXPECT_EQ(outcome.json()["history"].size(), 3u);
    EXPECT_EQ(test.shell.tray().tooltip, "Brindle - 3 saved clips");
    EXPECT_TRUE(test.shell.events_named("brindle://snapshot").empty());
}

TEST(GetSnapshot, ClearsAnAccessibilityErrorOnceTrusted) {
    TestApp test;
    test.with_state([](StateRecord& state) {
        state.last_status = "Permissions required.";
        state.last_error = "Enable Accessibility to use Brindle.";
    });
    test.accessibility.trusted = false;
    EXPECT_EQ(run_command(test, "get_snapshot").json()["lastError"], "Enable Accessibility to use Brindle.");
    test.accessibility.trusted = true;
    const auto snapshot = run_command(test, "get_snapshot").json();
    EXPECT_TRUE(snapshot["lastError"].is_null());
    EXPECT_EQ(snapshot["lastStatus"], "Accessibility permission is active.");
}

} // namespace
} // namespace brindle::testing
