#include "lib/history/sessions.hpp"
#include "lib/window/tray_status.hpp"
#include "support/command_runner.hpp"
#include "support/sample_history.hpp"

#include <gtest/gtest.h>

namespace brindle::testing {
namespace {

TEST(GetSnapshot, RefreshesTheTrayFromTheAnswerWithoutAnEvent) {
    TestApp test;
    test.grant_everything();
    TrayIconConfig tray;
    tray.id = TRAY_ICON_ID;
    test.shell.run_on_main_sync([&] { ASSERT_TRUE(test.shell.build_tray_icon(tray)); });
    test.with_state([](StateRecord& state) { state.history = sample_history("ttt"); });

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

TEST(TriggerCycleCommandThreads, RunsTheCycleStepAndAnswersItsSnapshot) {
    TestApp test;
    test.grant_everything();
    test.with_state([](StateRecord& state) { state.history = sample_history("tt"); });
    const auto outcome = run_command(test, "trigger_cycle");
    const auto snapshot = outcome.json();
    EXPECT_EQ(snapshot["lastStatus"], "Inserted text item 1.");
    EXPECT_TRUE(snapshot["sessionActive"]);
    // The step publishes the same snapshot it answers.
    const auto published = test.shell.events_named("brindle://snapshot");
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().payload, outcome.value());
}

TEST(ResetCycle, KeepsTheRunningSessionsClipThenHidesTheOverlay) {
    TestApp test;
    test.with_state([&](StateRecord& state) {
        state.history = sample_history("ttt");
        ASSERT_TRUE(advance_cycle(state, test.app.values(), 1, std::nullopt).has_value());
        state.current_index = 2;
        state.last_error = "old error";
    });
    test.app.values().OVERLAY_VISIBLE = true;
    const auto snapshot = run_command(test, "reset_cycle").json();
    EXPECT_EQ(snapshot["history"][0]["id"], "clip-3");
    EXPECT_EQ(snapshot["history"][0]["copiedAt"], test.clock.current_time_ms());
    EXPECT_FALSE(snapshot["sessionActive"]);
    EXPECT_EQ(snapshot["lastStatus"], "Cycle reset.");
    EXPECT_TRUE(snapshot["lastError"].is_null());
    EXPECT_FALSE(test.app.values().OVERLAY_VISIBLE.load());
    EXPECT_EQ(test.shell.events_named("brindle://snapshot").size(), 1u);

    // Without a session: the same status, a published snapshot and a hide all the same.
    const std::uint64_t before = test.app.values().OVERLAY_GENERATION.load();
    EXPECT_EQ(run_command(test, "reset_cycle").json()["lastStatus"], "Cycle reset.");
    EXPECT_EQ(test.shell.events_named("brindle://snapshot").size(), 2u);
    EXPECT_EQ(test.app.values().OVERLAY_GENERATION.load(), before + 1);
}

} // namespace
} // namespace brindle::testing
