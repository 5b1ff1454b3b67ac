/*
 * Tests cycle_controller_tick. Each tick reads the request values in ProcessValues (cancel,
 * commit, selection step, keyboard end time), applies them to the shared StateRecord, and queues
 * window work that the test runs by draining the shell's main thread. The fixture starts from
 * granted permissions and four text clips, clip-1 to clip-4. open_picker sets both the record and
 * the atomic flags for a Confirm Paste session with the overlay shown. The helpers read back the
 * history order, snapshot events and OVERLAY_GENERATION. The cases pin how requests that arrive in
 * the same tick rank: cancel beats commit, commit beats a step, and a step defers a keyboard end
 * to the next tick.
 */
#include "lib/cycle/cycle_controller.hpp"
#include "lib/cycle/keyboard_watcher.hpp"
#include "support/sample_history.hpp"
#include "support/test_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brindle {
namespace {

using ::testing::HasSubstr;
using testing::sample_history;

struct CycleControllerThreads : ::testing::Test {
    CycleControllerThreads() {
        t.grant_everything();
        t.with_state([](StateRecord& s) { s.history = sample_history("tttt"); });
    }

    // A Confirm Paste session with its picker on screen, as the cycle step leaves it.
    void open_picker(std::optional<std::uint64_t> selected) {
        // The record and the atomic flags are set together so they agree, as after a real cycle
        // step. The overlay window is shown so that a later hide can be observed.
        t.with_state([&](StateRecord& s) {
            s.session_active = true;
            s.session_mode = SessionMode::Confirm;
            s.current_index = selected;
            s.last_status = "Choose a clipboard item, then press Return to paste.";
        });
        t.app.values().SESSION_ACTIVE = true;
        t.app.values().CONFIRM_ACTIVE = true;
        t.app.values().OVERLAY_VISIBLE = true;
        ASSERT_TRUE(t.shell.show_window(WindowHandle{"overlay"}));
    }

    void tick() {
        // The tick only queues its window changes and events; draining the main thread runs them
        // before the checks.
        cycle_controller_tick(t.app);
        t.shell.drain_main_thread();
    }

    StateRecord state() {
        // Copies just the fields the tests read inside with_state, so the result can be inspected
        // without holding the state.
        return t.with_state([](StateRecord& s) {
            StateRecord copy;
            copy.history = s.history;
            copy.current_index = s.current_index;
            copy.session_active = s.session_active;
            copy.session_mode = s.session_mode;
            copy.last_status = s.last_status;
            copy.last_error = s.last_error;
            return copy;
        });
    }
    std::vector<std::string> history_ids() {
        std::vector<std::string> ids;
        for (const StoredClip& clip : state().history) {
            ids.push_back(clip.entry.id);
        }
        return ids;
    }
    std::size_t snapshots() { return t.shell.events_named("brindle://snapshot").size(); }
    std::uint64_t generation() { return t.app.values().OVERLAY_GENERATION.load(); }

    testing::TestApp t;
};

// Cancel wins over commit. COMMIT_REQUESTED is cleared rather than left pending, so the second
// tick posts nothing and publishes nothing more. A generation of 1 means one hide.
TEST_F(CycleControllerThreads, EscapeAndReturnInOneTickCancelAndLoseTheCommit) {
    open_picker(1);
    t.app.values().CANCEL_REQUESTED = true;
    t.app.values().COMMIT_REQUESTED = true;
    tick();

    EXPECT_EQ(state().last_status, "Paste selection cancelled.");
    EXPECT_FALSE(state().session_active);
    EXPECT_FALSE(t.app.values().COMMIT_REQUESTED.load());
    EXPECT_TRUE(t.keyboard.posted().empty());
    EXPECT_EQ(history_ids(), (std::vector<std::string>{"clip-1", "clip-2", "clip-3", "clip-4"}));
    EXPECT_EQ(snapshots(), 1u);
    EXPECT_EQ(generation(), 1u);
    EXPECT_FALSE(t.shell.window("overlay").visible);

    tick(); // the lost commit does not come back
    EXPECT_TRUE(t.keyboard.posted().empty());
    EXPECT_EQ(snapshots(), 1u);
}

// Commit wins over the step. Index 2, clip-3, is pasted and moved to the front (3, 1, 2, 4) with
// the current time, while SELECTION_STEP is reset to 0 and the move is dropped.
TEST_F(CycleControllerThreads, ReturnAndDownInOneTickPasteTheSelectionAndLoseTheMove) {
    open_picker(2);
    t.app.values().COMMIT_REQUESTED = true;
    t.app.values().SELECTION_STEP = 1;
    tick();

    const StateRecord s = state();
    EXPECT_EQ(s.last_status, "Inserted text item 3.");
    EXPECT_FALSE(s.session_active);
    EXPECT_EQ(history_ids(), (std::vector<std::string>{"clip-3", "clip-1", "clip-2", "clip-4"}));
    EXPECT_EQ(s.history[0].entry.copied_at, t.clock.current_time_ms());
    EXPECT_EQ(t.pasteboard.text(), "text 2");  // nothing to give back: the pasteboard was empty before
    EXPECT_EQ(t.keyboard.posted().size(), 2u); // Command+V down and up
    EXPECT_EQ(t.keyboard.posted()[0].key_code, KEY_V);
    EXPECT_EQ(t.app.values().SELECTION_STEP.load(), 0);
    EXPECT_EQ(snapshots(), 1u);
    EXPECT_FALSE(t.shell.window("overlay").visible);
}

// A refused pasteboard write ends the session with the pasteboard's message as the error. The
// history order stays as it was, and there is one snapshot and one hide.
TEST_F(CycleControllerThreads, CommitThatCannotPasteEndsTheSessionWithTheError) {
    open_picker(1);
    t.pasteboard.refuse_writes(true);
    t.app.values().COMMIT_REQUESTED = true;
    tick();

    const StateRecord s = state();
    EXPECT_EQ(s.last_status, "Brindle could not paste into the focused app.");
    EXPECT_EQ(s.last_error, "Clipboard rejected the text write.");
    EXPECT_FALSE(s.session_active);
    EXPECT_EQ(history_ids(), (std::vector<std::string>{"clip-1", "clip-2", "clip-3", "clip-4"}));
    EXPECT_EQ(snapshots(), 1u);
    EXPECT_EQ(generation(), 1u);
}

TEST_F(CycleControllerThreads, CommitWithoutASelectableClipLeavesThePickerOpen) {
    // In "titt" clip-2 is an image. With nothing selected, or with index 1 selected, there is no
    // clip to paste, so the picker stays open. Both loop passes share t, and across them there are
    // still no snapshots and a generation of 0.
    t.with_state([](StateRecord& s) { s.history = sample_history("titt"); });
    for (const std::optional<std::uint64_t> selected :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{1}}) {
        open_picker(selected);
        t.app.values().COMMIT_REQUESTED = true;
        tick();
        EXPECT_TRUE(state().session_active);
        EXPECT_TRUE(t.keyboard.posted().empty());
        EXPECT_EQ(snapshots(), 0u);
        EXPECT_EQ(generation(), 0u);
    }
}

TEST_F(CycleControllerThreads, SelectionStepsMoveWithinTheEligibleClips) {
    struct Case {
        const char* name;
        std::string_view kinds;
        std::optional<std::uint64_t> selected;
        std::int64_t step;
        std::uint64_t expected;
        const char* status;
    };
    // Steps wrap over the eligible clips only. For example, 1 - 9 = -8, and -8 mod 4 = 0. In
    // "titt" the eligible indices are 0, 2 and 3, so index 2 is reported as item 2 of 3. With no
    // selection, Down lands on the second eligible clip and Up wraps to the last.
    const Case cases[] = {
        {"Down twice in one tick", "tttt", 0, 2, 2, "Selected clipboard item 3 of 4."},
        {"Up from the first wraps to the last", "tttt", 0, -1, 3, "Selected clipboard item 4 of 4."},
        {"Down from the last wraps to the first", "tttt", 3, 1, 0, "Selected clipboard item 1 of 4."},
        {"many steps wrap round", "tttt", 1, -9, 0, "Selected clipboard item 1 of 4."},
        {"images are skipped", "titt", 0, 1, 2, "Selected clipboard item 2 of 3."},
        {"a removed selection counts from the first: Down", "titt", std::nullopt, 1, 2,
         "Selected clipboard item 2 of 3."},
        {"a removed selection counts from the first: Up", "titt", std::nullopt, -1, 3,
         "Selected clipboard item 3 of 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own TestApp rather than the fixture's, so its clip kinds come from
        // the case.
        testing::TestApp app;
        app.with_state([&](StateRecord& s) {
            s.history = sample_history(c.kinds);
            s.session_active = true;
            s.session_mode = SessionMode::Confirm;
            s.current_index = c.selected;
            s.last_error = "an old error";
        });
        app.app.values().SESSION_ACTIVE = true;
        app.app.values().SELECTION_STEP = c.step;
        cycle_controller_tick(app.app);
        app.shell.drain_main_thread();

        app.with_state([&](StateRecord& s) {
            EXPECT_EQ(s.current_index, c.expected);
            EXPECT_EQ(s.last_status, c.status);
            EXPECT_EQ(s.last_error, std::nullopt);
            EXPECT_TRUE(s.session_active);
        });
        // The overlay is refreshed where it stands, with the new selection first.
        const auto overlays = app.shell.events_named("brindle://cycle-overlay");
        ASSERT_EQ(overlays.size(), 1u);
        // The id is expected + 1 because clip ids count from 1: index 2 is clip-3. A sequence of 1
        // means this is the first overlay payload.
        EXPECT_THAT(overlays[0].payload, HasSubstr(R"({"sequence":1,"items":[{"id":"clip-)" +
                                                   std::to_string(c.expected + 1) + "\""));
        EXPECT_EQ(app.shell.events_named("brindle://snapshot").size(), 1u);
        const auto calls = app.shell.calls();
        // No set_window_position call shows that the overlay was not moved.
        EXPECT_EQ(std::ranges::count_if(
                      calls, [](const std::string& call) { return call.starts_with("set_window_position"); }),
                  0);
    }
}

TEST_F(CycleControllerThreads, KeyboardEndPendingBesideAStepWaitsForTheNextTick) {
    open_picker(0);
    t.clock.advance(500);
    // The key time is 200 ms before now, after the clock moved 500 ms. That makes it differ from
    // the tick's own time, so the stamp below can be told apart.
    const std::uint64_t key_time = t.clock.current_time_ms() - 200;
    t.app.values().KEYBOARD_END_REQUESTED_MS = key_time;
    t.app.values().SELECTION_STEP = 1;
    tick();
    EXPECT_EQ(state().last_status, "Selected clipboard item 2 of 4.");
    // The first tick handles only the step. The keyboard end stays pending, and
    // LAST_KEYBOARD_END_MS is still 0.
    EXPECT_EQ(t.app.values().KEYBOARD_END_REQUESTED_MS.load(), key_time);
    EXPECT_EQ(t.app.values().LAST_KEYBOARD_END_MS.load(), 0u);

    tick();
    // A keyboard end during Confirm Paste keeps the selection without pasting it.
    const StateRecord s = state();
    EXPECT_EQ(s.last_status, "Cycle ended by keyboard input.");
    EXPECT_FALSE(s.session_active);
    // The selected index 1, clip-2, moves to the front, stamped with the key time rather than the
    // current clock.
    EXPECT_EQ(history_ids(), (std::vector<std::string>{"clip-2", "clip-1", "clip-3", "clip-4"}));
    EXPECT_EQ(s.history[0].entry.copied_at, key_time);
    EXPECT_EQ(t.app.values().LAST_KEYBOARD_END_MS.load(), key_time);
    EXPECT_EQ(t.app.values().KEYBOARD_END_REQUESTED_MS.load(), 0u);
    EXPECT_TRUE(t.keyboard.posted().empty());
    EXPECT_FALSE(t.shell.window("overlay").visible);
}

TEST_F(CycleControllerThreads, ModifierReleaseCommitsACycleSessionAtTheKeyTime) {
    t.with_state([](StateRecord& s) {
        s.session_active = true;
        s.session_mode = SessionMode::Cycle;
        s.current_index = 3;
        s.last_error = "an old error";
    });
    t.app.values().SESSION_ACTIVE = true;
    // The key time is a fixed value unrelated to the fake clock, so copied_at matching it shows
    // the commit uses the request time.
    const std::uint64_t key_time = 1'700'000'000'123;
    t.app.values().KEYBOARD_END_REQUESTED_MS = key_time;
    tick();

    const StateRecord s = state();
    EXPECT_EQ(history_ids(), (std::vector<std::string>{"clip-4", "clip-1", "clip-2", "clip-3"}));
    EXPECT_EQ(s.history[0].entry.copied_at, key_time);
    EXPECT_EQ(s.last_status, "Cycle ended by keyboard input.");
    EXPECT_EQ(s.last_error, std::nullopt);
    EXPECT_FALSE(t.app.values().SESSION_ACTIVE.load());
    EXPECT_EQ(snapshots(), 1u);
    EXPECT_EQ(generation(), 1u);
}

TEST_F(CycleControllerThreads, RequestsWithoutASessionPublishNothing) {
    t.app.values().OVERLAY_VISIBLE = true;
    t.app.values().KEYBOARD_END_REQUESTED_MS = 42;
    tick();
    // A keyboard end with no session: noted, nothing published, and the overlay still hidden.
    EXPECT_EQ(t.app.values().LAST_KEYBOARD_END_MS.load(), 42u);
    EXPECT_EQ(snapshots(), 0u);
    EXPECT_EQ(generation(), 1u);
    EXPECT_FALSE(t.app.values().OVERLAY_VISIBLE.load());

    // The unary plus turns each capture-free lambda into a function pointer, so the list has one
    // element type. The last entry is an empty tick.
    for (const auto request : {+[](ProcessValues& v) { v.CANCEL_REQUESTED = true; },
                               +[](ProcessValues& v) { v.COMMIT_REQUESTED = true; },
                               +[](ProcessValues& v) { v.SELECTION_STEP = -1; }, +[](ProcessValues&) {}}) {
        request(t.app.values());
        tick();
    }
    // None of the requests publishes, hides again or posts keys, and the status stays
    // DEFAULT_STATUS.
    EXPECT_EQ(snapshots(), 0u);
    EXPECT_EQ(generation(), 1u);
    EXPECT_TRUE(t.keyboard.posted().empty());
    EXPECT_EQ(state().last_status, DEFAULT_STATUS);
}

} // namespace
} // namespace brindle
