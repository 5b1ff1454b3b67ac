/*
 * Tests the cycle commands through run_command. get_snapshot refreshes the tray tooltip and the
 * accessibility status from its own answer, without publishing. trigger_cycle hides the main
 * window and gives the focus back to the window recorded when the main window opened before it
 * posts any keystroke. reset_cycle keeps the session's clip, clears the error and hides the
 * overlay. open_main_from_editor builds the shared scene: the main window is shown while the
 * foreign window EDITOR has the focus, and the focus is then taken away. Focus, windows and posted
 * keys all live in the TestApp fakes.
 */
#include "lib/commands/cycle_commands.hpp"
#include "lib/history/sessions.hpp"
#include "lib/window/main_window.hpp"
#include "lib/window/tray_status.hpp"
#include "support/command_runner.hpp"
#include "support/sample_history.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brindle::testing {
namespace {

TEST(GetSnapshot, RefreshesTheTrayFromTheAnswerWithoutAnEvent) {
    TestApp test;
    test.grant_everything();
    TrayIconConfig tray;
    tray.id = TRAY_ICON_ID;
    // The tray is built on the main thread under TRAY_ICON_ID first, so get_snapshot has an icon
    // to update.
    test.shell.run_on_main_sync([&] { ASSERT_TRUE(test.shell.build_tray_icon(tray)); });
    test.with_state([](StateRecord& state) { state.history = sample_history("ttt"); });

    const auto outcome = run_command(test, "get_snapshot");
    EXPECT_EQ(outcome.json()["history"].size(), 3u);
    EXPECT_EQ(test.shell.tray().tooltip, "Brindle - 3 saved clips");
    // Three clips give the three-clip tooltip while no snapshot event appears, so the tray was
    // refreshed from the answer rather than from a publish.
    EXPECT_TRUE(test.shell.events_named("brindle://snapshot").empty());
}

TEST(GetSnapshot, ClearsAnAccessibilityErrorOnceTrusted) {
    TestApp test;
    test.with_state([](StateRecord& state) {
        state.last_status = "Permissions required.";
        state.last_error = "Enable Accessibility to use Brindle.";
    });
    test.accessibility.trusted = false;
    // While untrusted the old error stays. Once trust is granted, the same command clears
    // lastError and replaces the status, so each call reads the permission afresh.
    EXPECT_EQ(run_command(test, "get_snapshot").json()["lastError"], "Enable Accessibility to use Brindle.");
    test.accessibility.trusted = true;
    const auto snapshot = run_command(test, "get_snapshot").json();
    EXPECT_TRUE(snapshot["lastError"].is_null());
    EXPECT_EQ(snapshot["lastStatus"], "Accessibility permission is active.");
}

constexpr std::uintptr_t EDITOR = 500;

// Everything granted, two clips, and the main window opened while the editor had the focus.
void open_main_from_editor(TestApp& test) {
    test.grant_everything();
    test.with_state([](StateRecord& state) { state.history = sample_history("tt"); });
    // The focus is set before show_main_window so the show records EDITOR as the window to return
    // to. The third case below zeroes FOCUS_BEFORE_MAIN to undo that record.
    test.native_window.set_focused(EDITOR);
    test.shell.run_on_main_sync([&] { show_main_window(test.app, std::nullopt); });
    test.native_window.set_focused(std::nullopt); // the main window has it now
}

TEST(TriggerCycleCommandThreads, PastesWhereTheUserWasOnceTheFocusIsBack) {
    TestApp test;
    open_main_from_editor(test);
    // What each keystroke reaches: the focused window, and whether the main window still shows.
    std::vector<std::pair<std::optional<std::uintptr_t>, bool>> reached;
    // The hook runs at each posted key event, so reached records the focus and main-window state
    // at the moment of every keystroke.
    test.keyboard.set_post_hook([&](const PostedKeyEvent&) {
        reached.emplace_back(test.native_window.focused(), test.shell.window("main").visible);
    });

    const std::uint64_t asked_at = test.clock.current_time_ms();
    const auto outcome = run_command(test, "trigger_cycle");
    const auto snapshot = outcome.json();
    EXPECT_EQ(snapshot["lastStatus"], "Inserted text item 1.");
    EXPECT_TRUE(snapshot["sessionActive"]);
    // Asserting the list is non-empty keeps the loop below from passing with no keystrokes at all.
    ASSERT_FALSE(reached.empty());
    for (const auto& [focused, main_visible] : reached) {
        EXPECT_EQ(focused, EDITOR);
        EXPECT_FALSE(main_visible);
    }
    EXPECT_THAT(test.native_window.calls(), ::testing::Contains("give_focus 500 1000"));
    // The hide is stamped with asked_at, the clock reading taken just before the command ran.
    EXPECT_EQ(test.app.values().LAST_MAIN_HIDE_MS, asked_at);
    // The step publishes the same snapshot it answers.
    const auto published = test.shell.events_named("brindle://snapshot");
    ASSERT_FALSE(published.empty());
    // The last published payload must equal the answer text exactly.
    EXPECT_EQ(published.back().payload, outcome.value());
}

TEST(TriggerCycleCommandThreads, WithoutAWindowToPasteIntoNothingIsPastedAndTheWindowStays) {
    // Each case breaks the way back to EDITOR in a different way. Every one must end with its own
    // error text, the main window still shown, no key posted and no session left active.
    const struct {
        const char* name;
        void (*arrange)(TestApp&);
        std::string_view error;
    } cases[] = {
        {"the window was closed", [](TestApp& t) { t.native_window.close_foreign_window(EDITOR); },
         PASTE_TARGET_GONE_TEXT},
        {"the focus does not arrive", [](TestApp& t) { t.native_window.set_focus_refused(true); },
         PASTE_TARGET_REFUSED_TEXT},
        {"no window had the focus", [](TestApp& t) { t.app.values().FOCUS_BEFORE_MAIN = 0; },
         NO_PASTE_TARGET_TEXT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp test;
        open_main_from_editor(test);
        // arrange runs after the working scene is built, so it breaks exactly one part of it.
        c.arrange(test);
        const auto outcome = run_command(test, "trigger_cycle");
        EXPECT_EQ(outcome.error(), c.error);
        EXPECT_TRUE(test.shell.window("main").visible);
        EXPECT_TRUE(test.keyboard.posted().empty());
        EXPECT_FALSE(test.with_state([](StateRecord& state) { return state.session_active; }));
    }
}

TEST(TriggerCycleCommandThreads, WithTheMainWindowHiddenTheStepRunsAtOnce) {
    TestApp test;
    open_main_from_editor(test);
    test.shell.run_on_main_sync([&] { hide_main_window(test.app); });
    // clear_calls drops the setup's calls, so the check sees only that a hidden main window needs
    // no focus hand-back.
    test.native_window.clear_calls();
    EXPECT_EQ(run_command(test, "trigger_cycle").json()["lastStatus"], "Inserted text item 1.");
    EXPECT_THAT(test.native_window.calls(),
                ::testing::Not(::testing::Contains(::testing::StartsWith("give_focus"))));
}

TEST(ResetCycle, KeepsTheRunningSessionsClipThenHidesTheOverlay) {
    TestApp test;
    test.with_state([&](StateRecord& state) {
        state.history = sample_history("ttt");
        // advance_cycle starts a session, then current_index is forced to 2. Reset must therefore
        // keep clip-3 at the front, stamped with the current time.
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
