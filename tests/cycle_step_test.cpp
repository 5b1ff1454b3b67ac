/*
 * Drives trigger_cycle through a TestApp to check one shortcut press end to end: permission
 * refusals, the caret probe that places the overlay, the paste or undo-then-paste keystrokes,
 * confirm-paste pickers and failure paths. Each press runs on the test's own thread, and the fake
 * shell's main-thread queue is drained afterwards so posted overlay work lands before the
 * assertions. Tests read back posted keys, emitted events, shell calls, history order and the
 * overlay generation counter. Hooks on the keyboard, accessibility tree, pasteboard, shell and
 * event taps record what had already happened at a chosen moment inside a press.
 */
#include "lib/cycle/confirm_keys.hpp"
#include "lib/cycle/cycle_controller.hpp"
#include "lib/cycle/cycle_step.hpp"
#include "lib/cycle/keyboard_watcher.hpp"
#include "lib/cycle/paste.hpp"
#include "lib/history/sessions.hpp"
#include "support/permission_cases.hpp"
#include "support/sample_history.hpp"
#include "support/test_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace brindle {
namespace {

using testing::RETINA;

using ::testing::ElementsAre;
using testing::FakeWindow;
using ::testing::HasSubstr;
using testing::PostedKeyEvent;
using testing::sample_history;

// A focused text field whose caret is (412, 310.5, 1, 18); the overlay below it lands at (824, 700).
constexpr const char* CARET_FIELD = R"(
system:
  AXFocusedApplication = @app
  AXFocusedUIElement = @field
app:
field:
  AXSelectedTextRange = range(3, 0)
  AXBoundsForRange(range(2, 1)) = rect(404, 310.5, 8, 16)
)";
// The window position the tests expect after a probe of CARET_FIELD; the caret's x of 412 is the
// right edge of the character before the empty selection at 3 (404 + 8).
const PhysicalPosition AT_CARET{824, 700};

// Keeps one label per key-down and drops key-ups. "cmd+" is added only when the flags equal
// FLAG_COMMAND exactly, then "v" for KEY_V and "z" for any other code, so an undo followed by a
// paste reads {"cmd+z", "cmd+v"}.
std::vector<std::string> key_strokes(const std::vector<PostedKeyEvent>& events) {
    std::vector<std::string> out;
    for (const PostedKeyEvent& e : events) {
        if (e.direction == KeyDirection::Down) {
            out.push_back(std::string(e.flags == FLAG_COMMAND ? "cmd+" : "") +
                          (e.key_code == KEY_V ? "v" : "z"));
        }
    }
    return out;
}

// Each test starts from a fresh TestApp that is ready for a first press: every permission is
// granted, an overlay window sits on RETINA, which is the only monitor, the caret field is loaded
// and the history holds three text clips, clip-1 to clip-3.
struct CycleStepThreads : ::testing::Test {
    CycleStepThreads() {
        t.grant_everything();
        t.shell.add_window("overlay", FakeWindow{.current_monitor = RETINA});
        t.shell.set_monitors({RETINA}, RETINA);
        t.ax_tree.load(CARET_FIELD);
        t.with_state([](StateRecord& s) { s.history = sample_history("ttt"); });
    }

    // One press from a shortcut worker's thread (here the test's), then lets the main thread catch up.
    Snapshot press() {
        // The snapshot is returned before the drain, so it shows state as the press left it,
        // before queued main-thread work such as presenting the overlay has run.
        Snapshot snapshot = trigger_cycle(t.app);
        t.shell.drain_main_thread();
        return snapshot;
    }

    // Counts recorded shell calls by prefix; for example, "set_window_position" counts every
    // overlay move made so far.
    long calls(std::string_view prefix) {
        const auto all = t.shell.calls();
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string& c) { return c.starts_with(prefix); });
    }
    // Returns ids in the current history order, which shows whether a committed session moved its
    // clip to the front.
    std::vector<std::string> history_ids() {
        return t.with_state([](StateRecord& s) {
            std::vector<std::string> ids;
            for (const StoredClip& clip : s.history) {
                ids.push_back(clip.entry.id);
            }
            return ids;
        });
    }
    // As the tests count it, each overlay show request and each hide takes the next number, so a
    // show followed by a hide leaves it at 2.
    std::uint64_t generation() { return t.app.values().OVERLAY_GENERATION.load(); }
    // Hides the window in the fake shell directly, outside the app's own hide path, so the next
    // press finds no visible overlay.
    void hide_overlay_by_other_means() { ASSERT_TRUE(t.shell.hide_window(WindowHandle{"overlay"})); }

    testing::TestApp t;
};

// Each shared permission case gets its own TestApp with a cycle session already at index 2. A
// press with the permission missing must refuse before it probes, types or writes, and end the
// session with only a hide.
TEST_F(CycleStepThreads, EachMissingPermissionEndsTheSessionWithItsText) {
    for (const testing::PermissionCase& c : testing::PERMISSION_CASES) {
        SCOPED_TRACE(c.text);
        testing::TestApp app;
        app.with_state([](StateRecord& s) {
            s.history = sample_history("ttt");
            s.session_active = true;
            s.session_mode = SessionMode::Cycle;
            s.current_index = 2;
        });
        // The readiness and trust flags are set directly, so each case's mix of granted and
        // missing permissions reaches the press unchanged.
        app.app.values().KEYBOARD_WATCHER_READY = c.ready;
        app.accessibility.trusted = c.accessibility;
        app.app.values().INPUT_MONITORING_TRUSTED = c.input_monitoring;
        app.ax_tree.load(CARET_FIELD);

        const Snapshot snapshot = trigger_cycle(app.app);
        app.shell.drain_main_thread();

        EXPECT_EQ(snapshot.last_status, "Permissions required.");
        EXPECT_EQ(snapshot.last_error, c.text);
        EXPECT_FALSE(snapshot.session_active);
        EXPECT_EQ(snapshot.history[0].id, "clip-1"); // ended without keeping its clip
        EXPECT_EQ(app.shell.events_named("brindle://snapshot").size(), 1u);
        EXPECT_EQ(app.app.values().OVERLAY_GENERATION.load(), 1u); // the hide, and no showing
        EXPECT_TRUE(app.shell.events_named("brindle://cycle-overlay").empty());
        EXPECT_TRUE(app.keyboard.posted().empty());
        EXPECT_TRUE(app.pasteboard.writes().empty());
        EXPECT_EQ(app.ax_tree.system_wide_requests(), 0);
    }
}

TEST_F(CycleStepThreads, NewSessionShowsTheOverlayAtTheCaretThenPastesTheNewest) {
    bool show_posted_before_paste = false;
    bool snapshot_before_paste = true;
    t.keyboard.set_post_hook([&](const PostedKeyEvent& e) {
        if (e.key_code == KEY_V && e.direction == KeyDirection::Down) {
            // Exactly one main-thread job, the overlay show, must already be posted when Command-V
            // goes down; the snapshot is emitted only after the paste.
            show_posted_before_paste = calls("run_on_main_thread") == 1;
            snapshot_before_paste = !t.shell.events_named("brindle://snapshot").empty();
        }
    });
    const Snapshot snapshot = press();

    EXPECT_EQ(snapshot.last_status, "Inserted text item 1.");
    EXPECT_EQ(snapshot.last_error, std::nullopt);
    EXPECT_TRUE(snapshot.session_active);
    EXPECT_EQ(snapshot.current_index, 0u);
    EXPECT_THAT(key_strokes(t.keyboard.posted()), ElementsAre("cmd+v"));
    EXPECT_TRUE(show_posted_before_paste);
    EXPECT_FALSE(snapshot_before_paste);
    EXPECT_EQ(t.shell.events_named("brindle://snapshot").size(), 1u);
    // One system-wide accessibility request: the caret probe of a new session.
    EXPECT_EQ(t.ax_tree.system_wide_requests(), 1);
    EXPECT_EQ(t.shell.window("overlay").position, AT_CARET);
    EXPECT_TRUE(t.app.values().OVERLAY_VISIBLE.load());
    const auto overlays = t.shell.events_named("brindle://cycle-overlay");
    ASSERT_EQ(overlays.size(), 1u);
    // Sequence 1 matches the first generation, and the newest clip, clip-1, leads the items.
    EXPECT_THAT(overlays[0].payload, HasSubstr(R"({"sequence":1,"items":[{"id":"clip-1")"));
}

TEST_F(CycleStepThreads, ASessionEndedDuringTheProbeNeverShowsItsOverlay) {
    // The user lets go of the modifiers while the probe still runs: the controller ends the session and
    // hides the overlay before the step has posted its show, which must then not put it up.
    bool ended = false;
    t.ax_tree.set_read_hook([&](const std::string&, const std::string&) {
        // std::exchange lets only the first attribute read end the session; later reads in the
        // same probe pass through.
        if (!std::exchange(ended, true)) {
            // The end request is stamped with the current time, then the controller ticks
            // synchronously while the probe is still inside its read.
            t.app.values().KEYBOARD_END_REQUESTED_MS = t.clock.current_time_ms();
            cycle_controller_tick(t.app);
        }
    });
    const Snapshot snapshot = press();

    EXPECT_TRUE(ended);
    EXPECT_FALSE(snapshot.session_active);
    EXPECT_TRUE(t.shell.events_named("brindle://cycle-overlay").empty());
    EXPECT_FALSE(t.shell.window("overlay").visible);
    EXPECT_FALSE(t.app.values().OVERLAY_VISIBLE.load());
}

// A second press while the overlay is up continues the session. It moves from index 0 to 1 and
// undoes the last paste before pasting again. It makes no new probe, so the window keeps the
// single position set by the first press.
TEST_F(CycleStepThreads, ContinuingPressReplacesThePasteWithoutAProbe) {
    press();
    t.keyboard.set_post_hook(nullptr);
    // Marks where this press's keystrokes start, so the earlier Command-V is left out of the
    // comparison.
    const std::size_t keys_before = t.keyboard.posted().size();
    const Snapshot snapshot = press();

    EXPECT_EQ(snapshot.last_status, "Replaced text item 2.");
    EXPECT_EQ(snapshot.current_index, 1u);
    const auto posted = t.keyboard.posted();
    EXPECT_THAT(key_strokes({posted.begin() + static_cast<long>(keys_before), posted.end()}),
                ElementsAre("cmd+z", "cmd+v"));
    EXPECT_EQ(t.ax_tree.system_wide_requests(), 1);
    EXPECT_EQ(calls("set_window_position"), 1); // refreshed where it stands
    // One show per press: generation 1 from the first press, 2 from this one.
    EXPECT_EQ(generation(), 2u);
    const auto overlays = t.shell.events_named("brindle://cycle-overlay");
    ASSERT_EQ(overlays.size(), 2u);
    EXPECT_THAT(overlays[1].payload, HasSubstr(R"({"sequence":2,"items":[{"id":"clip-2")"));
}

// With the overlay gone, the press commits the running session first: clip-2 moves to the front,
// giving clip-2, clip-1, clip-3. Then a new session inserts item 1, which is now clip-2.
TEST_F(CycleStepThreads, OverlayHiddenByOtherMeansStartsANewSession) {
    press();
    press(); // the session now stands at clip-2
    hide_overlay_by_other_means();
    const Snapshot snapshot = press();

    EXPECT_EQ(snapshot.last_status, "Inserted text item 1.");
    EXPECT_EQ(history_ids(), (std::vector<std::string>{"clip-2", "clip-1", "clip-3"}));
    EXPECT_EQ(snapshot.current_index, 0u);
    EXPECT_EQ(t.ax_tree.system_wide_requests(), 2); // placed anew at the probed caret
    EXPECT_EQ(calls("set_window_position"), 2);
    EXPECT_TRUE(t.app.values().OVERLAY_VISIBLE.load());
}

// A keyboard end stamped after the session began makes the next press commit the session and paste
// afresh, instead of undoing and replacing.
TEST_F(CycleStepThreads, SessionOlderThanTheLastKeyboardEndIsCommittedNotContinued) {
    press();
    press(); // at clip-2
    // Advancing 100 ms before and after the stamp puts the end strictly between the second press
    // and the third.
    t.clock.advance(100);
    t.app.values().LAST_KEYBOARD_END_MS = t.clock.current_time_ms();
    t.clock.advance(100);
    const std::size_t keys_before = t.keyboard.posted().size();
    const Snapshot snapshot = press();

    // "Inserted" rather than "Replaced", and a lone Command-V with no undo before it.
    EXPECT_EQ(snapshot.last_status, "Inserted text item 1.");
    EXPECT_EQ(history_ids(), (std::vector<std::string>{"clip-2", "clip-1", "clip-3"}));
    const auto posted = t.keyboard.posted();
    EXPECT_THAT(key_strokes({posted.begin() + static_cast<long>(keys_before), posted.end()}),
                ElementsAre("cmd+v"));
    // The press still counted as continuing for the overlay: no new probe, no move.
    EXPECT_EQ(t.ax_tree.system_wide_requests(), 1);
    EXPECT_EQ(calls("set_window_position"), 1);
}

// Each case starts with an empty history and a given pasteboard content; the press either takes
// that content as clip 1 or refuses.
TEST_F(CycleStepThreads, EmptyHistoryTakesTheCurrentClipboard) {
    // copy fills the fake pasteboard before the press; history is the expected history size
    // afterwards.
    struct Case {
        const char* name;
        bool image_history;
        std::function<void(testing::FakePasteboard&)> copy;
        const char* status;
        std::optional<std::string> error;
        std::size_t history;
    };
    const Case cases[] = {
        {"a text", false, [](auto& p) { p.copy_text("hello"); }, "Inserted text item 1.", std::nullopt, 1},
        {"an image with image history off", false,
         [](auto& p) {
             // PNG-typed data is refused while image history is off and taken as an image clip
             // when it is on.
             p.copy_data(PasteboardType::Png, {0x89, 0x50});
         },
         "Brindle could not paste into the focused app.",
         "Copy text or an image first, then trigger Brindle.", 0},
        {"an image with image history on", true,
         [](auto& p) {
             p.copy_data(PasteboardType::Png, {0x89, 0x50});
         },
         "Inserted image item 1.", std::nullopt, 1},
        {"nothing", false, [](auto&) {}, "Brindle could not paste into the focused app.",
         "Copy text or an image first, then trigger Brindle.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestApp app;
        app.grant_everything();
        app.ax_tree.load(CARET_FIELD);
        app.with_state([&](StateRecord& s) { s.image_history_enabled = c.image_history; });
        c.copy(app.pasteboard);

        const Snapshot snapshot = trigger_cycle(app.app);
        app.shell.drain_main_thread();

        EXPECT_EQ(snapshot.last_status, c.status);
        EXPECT_EQ(snapshot.last_error, c.error);
        ASSERT_EQ(snapshot.history.size(), c.history);
        // The refusal path: no keys and no probe, and a hide leaves the generation at 1.
        if (c.history == 0) {
            EXPECT_TRUE(app.keyboard.posted().empty());
            EXPECT_EQ(app.ax_tree.system_wide_requests(), 0);
            EXPECT_EQ(app.app.values().OVERLAY_GENERATION.load(), 1u); // the hide after the refusal
            // EXPECT_GE allows more than one recorded hide call; at least one is required.
            EXPECT_GE(std::ranges::count(app.shell.calls(), "hide_window overlay"), 1);
        } else {
            EXPECT_TRUE(snapshot.session_active);
            EXPECT_THAT(key_strokes(app.keyboard.posted()), ElementsAre("cmd+v"));
        }
    }
}

// With confirm paste on, a press opens the picker at the caret with index 0 selected and posts no
// keystrokes; the session switches to SessionMode::Confirm.
TEST_F(CycleStepThreads, ConfirmPasteOpensAPickerWithoutPasting) {
    t.with_state([](StateRecord& s) { s.confirm_paste_enabled = true; });
    const Snapshot snapshot = press();

    EXPECT_EQ(snapshot.last_status, "Choose a clipboard item, then press Return to paste.");
    EXPECT_TRUE(snapshot.session_active);
    EXPECT_EQ(snapshot.current_index, 0u);
    t.with_state([](StateRecord& s) { EXPECT_EQ(s.session_mode, SessionMode::Confirm); });
    EXPECT_TRUE(t.keyboard.posted().empty());
    EXPECT_EQ(t.ax_tree.system_wide_requests(), 1);
    EXPECT_EQ(t.shell.window("overlay").position, AT_CARET);
    const auto overlays = t.shell.events_named("brindle://cycle-overlay");
    ASSERT_EQ(overlays.size(), 1u);
    // The picker payload marks a selection and counts all three clips.
    EXPECT_THAT(overlays[0].payload, HasSubstr(R"("hasSelection":true,"total":3})"));

    // A press while the picker is up only sends the snapshot again.
    const Snapshot again = press();
    EXPECT_EQ(again.last_status, snapshot.last_status);
    EXPECT_EQ(again.current_index, 0u);
    EXPECT_EQ(t.shell.events_named("brindle://snapshot").size(), 2u);
    EXPECT_EQ(t.shell.events_named("brindle://cycle-overlay").size(), 1u);
    // The second press neither redraws nor hides: the generation stays at 1 and no new probe is
    // made.
    EXPECT_EQ(generation(), 1u);
    EXPECT_EQ(t.ax_tree.system_wide_requests(), 1);
}

// The picker's selection at index 2 (clip-3) survives the hide: the next press moves clip-3 to the
// front, giving clip-3, clip-1, clip-2. It then opens a new picker at index 0 and probes again,
// making two requests in all.
TEST_F(CycleStepThreads, ConfirmPasteWithItsPickerGoneKeepsTheSelectionAndOpensAnew) {
    t.with_state([](StateRecord& s) { s.confirm_paste_enabled = true; });
    press();
    t.with_state([](StateRecord& s) { s.current_index = 2; }); // the user moved down twice
    hide_overlay_by_other_means();
    const Snapshot snapshot = press();

    EXPECT_EQ(history_ids(), (std::vector<std::string>{"clip-3", "clip-1", "clip-2"}));
    EXPECT_EQ(snapshot.current_index, 0u);
    EXPECT_EQ(snapshot.last_status, "Choose a clipboard item, then press Return to paste.");
    EXPECT_TRUE(t.keyboard.posted().empty());
    EXPECT_EQ(t.ax_tree.system_wide_requests(), 2);
}

// Unlike the hidden-overlay case above, the cycle session at clip-2 is dropped, not committed: the
// history order is unchanged and no keys are posted.
TEST_F(CycleStepThreads, ConfirmPasteDropsARunningCycleSessionWithoutKeepingIt) {
    press();
    press(); // a cycle session at clip-2, its overlay visible
    t.with_state([](StateRecord& s) { s.confirm_paste_enabled = true; });
    const std::size_t keys_before = t.keyboard.posted().size();
    const Snapshot snapshot = press();

    EXPECT_EQ(history_ids(), (std::vector<std::string>{"clip-1", "clip-2", "clip-3"}));
    EXPECT_EQ(snapshot.current_index, 0u);
    t.with_state([](StateRecord& s) { EXPECT_EQ(s.session_mode, SessionMode::Confirm); });
    EXPECT_EQ(t.keyboard.posted().size(), keys_before);
}

// The two "ii" clips leave nothing the picker may offer, so the press is refused before any
// overlay work: the generation stays 0 and no hide is called, unlike the empty-history refusal.
TEST_F(CycleStepThreads, ConfirmPasteWithNothingEligibleIsRefusedWithoutAHide) {
    t.with_state([](StateRecord& s) {
        s.confirm_paste_enabled = true;
        s.history = sample_history("ii");
    });
    const Snapshot snapshot = press();

    EXPECT_EQ(snapshot.last_status, "Brindle could not paste into the focused app.");
    EXPECT_EQ(snapshot.last_error, "Copy text first, or enable Image history before opening Confirm Paste.");
    EXPECT_FALSE(snapshot.session_active);
    EXPECT_EQ(generation(), 0u);
    EXPECT_EQ(calls("hide_window"), 0);
    EXPECT_EQ(t.shell.events_named("brindle://snapshot").size(), 1u);
}

TEST_F(CycleStepThreads, ConfirmKeysAreHeldFromBeforeThePickerOpensUntilItsSessionEnds) {
    press(); // a cycle session holds nothing
    EXPECT_TRUE(t.event_taps.hold_calls().empty());

    t.with_state([](StateRecord& s) { s.confirm_paste_enabled = true; });
    const std::size_t overlays_before = t.shell.events_named("brindle://cycle-overlay").size();
    bool opened_before_hold = true;
    t.event_taps.set_hold_hook([&](bool held) {
        if (held) {
            // The picker counts as open once CONFIRM_ACTIVE is set or a new overlay event has been
            // emitted; either one before the hold would fail the test.
            opened_before_hold = t.app.values().CONFIRM_ACTIVE.load() ||
                                 t.shell.events_named("brindle://cycle-overlay").size() != overlays_before;
        }
    });
    press();
    EXPECT_FALSE(opened_before_hold);
    EXPECT_TRUE(t.event_taps.confirm_keys_held());
    press(); // the picker is still up: the same session keeps its keys
    // A single hold for the whole picker session, however many presses it sees.
    EXPECT_EQ(t.event_taps.hold_calls(), std::vector<bool>{true});

    // Escape ends the session; the reset wakes the controller, which lets the keys go before it waits.
    const std::uint32_t posted = t.app.values().CONTROLLER_REQUESTS_POSTED.load();
    // The controller handles the cancel request; a change in CONTROLLER_REQUESTS_POSTED shows the
    // reset woke it.
    t.app.values().CANCEL_REQUESTED = true;
    cycle_controller_tick(t.app);
    EXPECT_NE(t.app.values().CONTROLLER_REQUESTS_POSTED.load(), posted);
    release_confirm_keys_after_session(t.app);
    EXPECT_EQ(t.event_taps.hold_calls(), (std::vector<bool>{true, false}));

    // A refused picker lets its keys go at once.
    t.with_state([](StateRecord& s) { s.history = sample_history("ii"); });
    // The refused picker holds the keys and releases them within the same press, adding true and
    // then false.
    press();
    EXPECT_EQ(t.event_taps.hold_calls(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(CycleStepThreads, PasteFailureEndsTheSessionThenHidesTheOverlay) {
    t.pasteboard.refuse_writes(true);
    // The main thread presents the show before the failed write ends the session (a show that came
    // later would belong to no session and be dropped).
    t.pasteboard.set_write_hook([&](const std::string&) { t.shell.drain_main_thread(); });
    std::optional<std::uint64_t> generation_at_snapshot;
    // Records the generation at the moment the snapshot goes out: 1 for the show, before the hide
    // raises it to 2.
    t.shell.set_emit_hook([&](const testing::EmittedEvent& e) {
        if (e.name == "brindle://snapshot") {
            generation_at_snapshot = generation();
        }
    });
    const Snapshot snapshot = press();

    EXPECT_EQ(snapshot.last_status, "Brindle could not paste into the focused app.");
    EXPECT_EQ(snapshot.last_error, "Clipboard rejected the text write.");
    EXPECT_FALSE(snapshot.session_active);
    EXPECT_EQ(history_ids(), (std::vector<std::string>{"clip-1", "clip-2", "clip-3"}));
    // Shown before the paste (generation 1); the hide is requested after the snapshot went out.
    EXPECT_EQ(t.shell.events_named("brindle://cycle-overlay").size(), 1u);
    EXPECT_EQ(generation_at_snapshot, 1u);
    EXPECT_EQ(generation(), 2u);
    EXPECT_FALSE(t.app.values().OVERLAY_VISIBLE.load());
    EXPECT_FALSE(t.shell.window("overlay").visible);
}

// Accessibility trust is revoked during the first probe read. The overlay is never shown, no keys
// are posted, the error names Accessibility, and the show's number plus a hide leave the
// generation at 2.
TEST_F(CycleStepThreads, AccessibilityLostDuringTheProbeShowsNothingAndFailsThePaste) {
    t.ax_tree.set_read_hook([&](const std::string&, const std::string&) { t.accessibility.trusted = false; });
    const Snapshot snapshot = press();

    EXPECT_TRUE(t.shell.events_named("brindle://cycle-overlay").empty());
    EXPECT_EQ(snapshot.last_status, "Brindle could not paste into the focused app.");
    EXPECT_THAT(snapshot.last_error.value_or(""), HasSubstr("Accessibility"));
    EXPECT_TRUE(t.keyboard.posted().empty());
    EXPECT_EQ(generation(), 2u); // the unused showing's number, then the hide
}

} // namespace
} // namespace brindle
