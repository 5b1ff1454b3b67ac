/*
 * Drives the cycle overlay through a fake shell, a fake native window layer and a manual clock,
 * and checks the show, placement and hide paths. Showing posts its work to the main thread, which
 * these tests run by draining the fake shell's queue; that work sizes the window, places it, emits
 * the payload, shows the window and starts a detached watcher that sleeps on the clock while the
 * session runs. The overlay generation counter ties the paths together: each payload takes the
 * next number, a hide bumps it, and posted work or a watcher whose number is no longer current
 * does nothing. Placement is also called directly against chosen monitor lists.
 */
#include "lib/base/pixel_rounding.hpp"
#include "lib/history/snapshot.hpp"
#include "lib/overlay/overlay.hpp"
#include "lib/overlay/overlay_hide.hpp"
#include "lib/overlay/overlay_placement.hpp"
#include "support/eventually.hpp"
#include "support/sample_history.hpp"
#include "support/test_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <utility>

namespace brindle {
namespace {

using testing::RETINA;

using ::testing::ElementsAre;
using testing::eventually;
using testing::FakeWindow;
using testing::sample_history;

// The shell calls that concern the overlay window, in order.
std::vector<std::string> overlay_calls(testing::FakeShell& shell) {
    // Keeps the posting and event calls as well as the overlay window's own, since the exact-order
    // test checks where the post and the emitted event fall among the window calls.
    std::vector<std::string> out;
    for (const std::string& call : shell.calls()) {
        if (call.find("overlay") != std::string::npos || call.starts_with("run_on_main_thread") ||
            call.starts_with("emit_app_event")) {
            out.push_back(call);
        }
    }
    return out;
}

// Matches by prefix only, so a prefix such as set_window_position counts those calls for every
// window, not just the overlay.
long count_calls(testing::FakeShell& shell, std::string_view prefix) {
    const auto calls = shell.calls();
    return std::count_if(calls.begin(), calls.end(),
                         [&](const std::string& c) { return c.starts_with(prefix); });
}

// Each test starts with an overlay window on RETINA, backed by a view from the fake native layer,
// RETINA as the only and primary monitor, and the three-entry sample history in the state.
struct OverlayFixture : ::testing::Test {
    OverlayFixture() {
        view = t.native_window.add_window();
        t.shell.add_window("overlay", FakeWindow{.current_monitor = RETINA, .native_view = view});
        t.shell.set_monitors({RETINA}, RETINA);
        t.with_state([](StateRecord& s) { s.history = sample_history("ttt"); });
    }

    // A payload of `rows` rows taken from the sample history, with the next overlay generation.
    CycleOverlayPayload next_payload(std::size_t rows = 3) {
        // fetch_add returns the old value, so adding 1 gives the counter's new value: the
        // payload's sequence equals the current generation, and its showing is not stale when it
        // runs.
        const std::uint64_t sequence = t.app.values().OVERLAY_GENERATION.fetch_add(1) + 1;
        // total stays 3 whatever number of rows is taken.
        CycleOverlayPayload payload{.sequence = sequence, .items = {}, .has_selection = true, .total = 3};
        const auto history = sample_history("ttt");
        for (std::size_t i = 0; i < rows; ++i) {
            payload.items.push_back(
                OverlayItem{.id = history[i].entry.id, .preview = history[i].entry.preview});
        }
        return payload;
    }

    // A running cycle session at history index `index`, as the session operations leave it.
    void start_session(std::uint64_t index) {
        // Both the state record and the atomic flag are set: commits read the record, while the
        // show path and the watcher read SESSION_ACTIVE.
        t.with_state([&](StateRecord& s) {
            s.session_active = true;
            s.session_mode = SessionMode::Cycle;
            s.current_index = index;
        });
        t.app.values().SESSION_ACTIVE = true;
    }

    void show_and_wait(CycleOverlayPayload payload, std::optional<AnchorRect> anchor, Reposition reposition) {
        // From the test thread show_cycle_overlay only posts its work; draining runs it, so the
        // asserts that follow see its effects.
        show_cycle_overlay(t.app, std::move(payload), anchor, reposition);
        t.shell.drain_main_thread();
    }

    std::optional<PhysicalPosition> cached_position() {
        // The cached position is read under the same lock the hide tests take to write it.
        std::lock_guard guard(t.app.values().overlay_position_lock);
        return t.app.values().OVERLAY_POSITION;
    }

    bool overlay_visible() { return t.app.values().OVERLAY_VISIBLE.load(); }

    testing::TestApp t;
    NativeView view;
};

using OverlayPresentationThreads = OverlayFixture;
using OverlayHideThreads = OverlayFixture;

TEST_F(OverlayPresentationThreads, PresentsInItsExactOrder) {
    t.app.values().SESSION_ACTIVE = true; // keeps the auto-hide watcher waiting
    const auto payload = next_payload(3);
    const std::string json = serialize_overlay_payload(payload);
    t.shell.clear_calls();

    // On RETINA the expected 200,478 is whole points doubled: x 100.3 rounds to 100, and y 239
    // lies 21 points below the caret's bottom at 200 + 18; 360x110 is the three-row size.
    show_and_wait(payload, AnchorRect{100.3, 200, 1, 18}, Reposition::Place);

    // The order is fixed: size, window flags, monitor list and position, then the event, and only
    // then panel setup, show, panel setup again and bring-to-front.
    EXPECT_THAT(
        overlay_calls(t.shell),
        ElementsAre("run_on_main_thread", "find_webview_window overlay", "set_window_size overlay 360x110",
                    "set_window_ignore_cursor_events overlay false", "set_window_focusable overlay false",
                    "set_window_always_on_top overlay true",
                    "set_window_visible_on_all_workspaces overlay true", "window_available_monitors overlay",
                    "set_window_position overlay 200,478", "emit_app_event brindle://cycle-overlay",
                    // panel behaviour, show, panel behaviour again, bring to front
                    "window_native_view overlay", "show_window overlay", "window_native_view overlay",
                    "window_native_view overlay"));
    const auto events = t.shell.events_named("brindle://cycle-overlay");
    ASSERT_EQ(events.size(), 1u);
    // The emitted payload is exactly the serialization of the payload that was passed in.
    EXPECT_EQ(events[0].payload, json);
    const auto native = t.native_window.calls();
    // Panel behaviour is applied before and after show_window, hence two make_floating_panel calls
    // on native window 1, the only one the fixture added.
    EXPECT_EQ(std::count(native.begin(), native.end(), "make_floating_panel 1"), 2);
    EXPECT_EQ(native.back(), "order_front_regardless 1");
    EXPECT_TRUE(overlay_visible());
    EXPECT_TRUE(t.shell.window("overlay").visible);
    EXPECT_FALSE(t.shell.window("overlay").focusable);
    EXPECT_EQ(cached_position(), (PhysicalPosition{200, 478}));
}

TEST_F(OverlayPresentationThreads, SizesToItsRowsAndNeverMovesWithoutReposition) {
    t.app.values().SESSION_ACTIVE = true;
    // Heights run 34 for one row and 38 more for each further row (34, 72, 110); an empty payload
    // still gets one row's height.
    const std::pair<std::size_t, double> cases[] = {{0, 34}, {1, 34}, {2, 72}, {3, 110}};
    for (const auto& [rows, height] : cases) {
        SCOPED_TRACE(rows);
        show_and_wait(next_payload(rows), AnchorRect{100, 200, 1, 18}, Reposition::Keep);
        EXPECT_EQ(t.shell.window("overlay").size, (LogicalSize{360, height}));
    }
    // Reposition::Keep skips placement entirely: no monitor query, no move and nothing cached,
    // even across four showings.
    EXPECT_EQ(count_calls(t.shell, "set_window_position"), 0);
    EXPECT_EQ(count_calls(t.shell, "window_available_monitors"), 0);
    EXPECT_EQ(cached_position(), std::nullopt);
}

TEST_F(OverlayPresentationThreads, ReusesTheCachedPositionUntilHidden) {
    t.app.values().SESSION_ACTIVE = true;
    show_and_wait(next_payload(), AnchorRect{100.3, 200, 1, 18}, Reposition::Place);
    // The second Place keeps the cached 200,478 although its anchor differs, and only the first
    // showing queried the monitor list.
    show_and_wait(next_payload(), AnchorRect{600, 300, 1, 18}, Reposition::Place);
    EXPECT_EQ(t.shell.window("overlay").position, (PhysicalPosition{200, 478}));
    EXPECT_EQ(count_calls(t.shell, "window_available_monitors"), 1);

    // The hide clears the cache; SESSION_ACTIVE is set again since a showing for an ended session
    // never appears, and the next Place computes afresh: 600 doubles to 1200, and 300 + 18 + 21 =
    // 339 doubles to 678.
    hide_cycle_overlay(t.app);
    t.shell.drain_main_thread();
    EXPECT_EQ(cached_position(), std::nullopt);
    t.app.values().SESSION_ACTIVE = true;
    show_and_wait(next_payload(), AnchorRect{600, 300, 1, 18}, Reposition::Place);
    EXPECT_EQ(t.shell.window("overlay").position, (PhysicalPosition{1200, 678}));
}

TEST_F(OverlayPresentationThreads, WithoutAMonitorNothingIsMovedOrCached) {
    t.app.values().SESSION_ACTIVE = true;
    // Adding the window again with no current monitor, then removing every monitor, leaves
    // placement nothing to bound the overlay with, yet the overlay is still shown.
    t.shell.add_window("overlay", FakeWindow{.native_view = view});
    t.shell.set_monitors({}, std::nullopt);
    show_and_wait(next_payload(), std::nullopt, Reposition::Place);
    EXPECT_EQ(count_calls(t.shell, "set_window_position"), 0);
    EXPECT_EQ(cached_position(), std::nullopt);
    EXPECT_TRUE(overlay_visible());
}

TEST_F(OverlayPresentationThreads, AFailedEventStillShowsTheOverlay) {
    t.app.values().SESSION_ACTIVE = true;
    // A failed emit does not abort the showing: the window is shown, the flag set and the watcher
    // started.
    t.shell.fail("emit_app_event");
    show_and_wait(next_payload(), AnchorRect{100, 200, 1, 18}, Reposition::Place);
    EXPECT_TRUE(t.shell.window("overlay").visible);
    EXPECT_TRUE(overlay_visible());
    EXPECT_EQ(t.app.running_detached_threads(), 1); // its watcher runs
}

TEST_F(OverlayPresentationThreads, MissingWindowDropsTheRequest) {
    // Without the window, the posted work returns before emitting, setting the flag or starting a
    // watcher.
    t.shell.remove_window("overlay");
    show_and_wait(next_payload(), AnchorRect{100, 200, 1, 18}, Reposition::Place);
    EXPECT_TRUE(t.shell.events_named("brindle://cycle-overlay").empty());
    EXPECT_FALSE(overlay_visible());
    EXPECT_EQ(t.app.running_detached_threads(), 0); // no watcher was started
}

TEST_F(OverlayPresentationThreads, OnTheMainThreadItHasRunWhenTheCallReturns) {
    t.app.values().SESSION_ACTIVE = true;
    bool visible_on_return = false;
    // run_on_main_sync runs the block as the main thread, where show_cycle_overlay does its work
    // inline instead of posting, so the flag is already set on return.
    t.shell.run_on_main_sync([&] {
        show_cycle_overlay(t.app, next_payload(), std::nullopt, Reposition::Place);
        visible_on_return = overlay_visible();
    });
    EXPECT_TRUE(visible_on_return);
    // The fallback anchor, the centre of the window's monitor (720, 450, 1, 18), puts it at 489.
    EXPECT_EQ(cached_position(), (PhysicalPosition{1440, 978}));
}

TEST_F(OverlayPresentationThreads, FailedPostIsReportedOnStandardError) {
    // With posting refused, the error is written to standard error from the calling thread and
    // none of the show's effects happen.
    t.shell.refuse_main_thread_tasks(true);
    ::testing::internal::CaptureStderr();
    show_cycle_overlay(t.app, next_payload(), std::nullopt, Reposition::Place);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Brindle overlay display failed: fake shell: run_on_main_thread failed\n");
    EXPECT_FALSE(overlay_visible());
}

TEST_F(OverlayPresentationThreads, AShowingForAnEndedSessionOrAStaleSequenceNeverAppears) {
    // No session runs any more (it ended while the show was on its way), or a hide or a newer showing has
    // moved the generation past the payload's sequence: nothing is sized, moved, told or shown.
    const struct {
        const char* name;
        bool session_active;
        int generations_after;
    } cases[] = {
        {"session over", false, 0},
        {"sequence stale", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own TestApp so the generation counter and the call log start fresh;
        // the fixture's app plays no part here.
        testing::TestApp app;
        app.shell.add_window("overlay", FakeWindow{.current_monitor = RETINA});
        app.shell.set_monitors({RETINA}, RETINA);
        app.app.values().SESSION_ACTIVE = c.session_active;
        // The sequence is taken as next_payload takes it; the stale case then moves the counter
        // one further, past the payload's number.
        const std::uint64_t sequence = app.app.values().OVERLAY_GENERATION.fetch_add(1) + 1;
        app.app.values().OVERLAY_GENERATION.fetch_add(c.generations_after);
        app.shell.clear_calls();

        show_cycle_overlay(app.app, CycleOverlayPayload{.sequence = sequence, .items = {OverlayItem{}}},
                           AnchorRect{100, 200, 1, 18}, Reposition::Place);
        app.shell.drain_main_thread();

        EXPECT_FALSE(app.shell.window("overlay").visible);
        EXPECT_FALSE(app.app.values().OVERLAY_VISIBLE.load());
        EXPECT_TRUE(app.shell.events_named("brindle://cycle-overlay").empty());
        EXPECT_EQ(count_calls(app.shell, "set_window_size"), 0);
        EXPECT_EQ(count_calls(app.shell, "set_window_position"), 0);
        EXPECT_EQ(app.app.running_detached_threads(), 0); // no watcher was started
    }
}

TEST_F(OverlayPresentationThreads, AShowingWhoseSessionEndsLaterIsHiddenByItsOwnWatcher) {
    start_session(0);
    show_and_wait(next_payload(), std::nullopt, Reposition::Place);
    ASSERT_TRUE(t.shell.window("overlay").visible);
    ASSERT_TRUE(eventually([&] { return t.clock.pausing() == 1; })); // the watcher waits for the session
    t.app.values().SESSION_ACTIVE = false; // the session ends without an explicit hide
    // Advancing 60 ms wakes the sleeping watcher; it finds the session over, posts a hide and
    // ends, and draining runs that hide, which also clears the cached position.
    t.clock.advance(60);
    ASSERT_TRUE(eventually([&] { return t.app.running_detached_threads() == 0; }));
    t.shell.drain_main_thread();
    EXPECT_FALSE(t.shell.window("overlay").visible);
    EXPECT_FALSE(overlay_visible());
    EXPECT_EQ(cached_position(), std::nullopt);
}

// Positions are physical pixels; the expected values are consistent with rounding the anchor to
// whole points, keeping the overlay 8 points inside the chosen monitor and scaling, e.g. at the
// right edge 1440 - 360 - 8 = 1072 points, 2144 pixels.
TEST(OverlayPlacement, FollowsTheWorkedNumbers) {
    // left and right share the edge at 1920: an anchor x of 1919.5 rounds to 1920, which lies on
    // both, and the first listed monitor bounds it, left giving 1920 - 368 = 1552 and right 1920 +
    // 8 = 1928.
    const Monitor left{.position = {0, 0}, .size = {1920, 1080}, .scale_factor = 1};
    const Monitor right{.position = {1920, 0}, .size = {1920, 1080}, .scale_factor = 1};
    // west lies at negative x with scale 2: -1000.5 rounds away from zero to -1001, doubled to
    // -2002.
    const Monitor west{.position = {-2880, 0}, .size = {2880, 1800}, .scale_factor = 2};
    // tiny is smaller than the overlay, so the position ends at its 8,8 margin.
    const Monitor tiny{.position = {0, 0}, .size = {300, 100}, .scale_factor = 1};
    // far reaches past the 32-bit limit: an x of 2147484500 cannot be stored and saturates to
    // 2147483647, while y is 10 + 18 + 21 = 49.
    const Monitor far{.position = {2147483000, 0}, .size = {2000, 1000}, .scale_factor = 1};
    // A scale of 0.5 is treated as 1, so points and pixels agree: 100 + 18 + 21 = 139.
    const Monitor low_dpi{.position = {0, 0}, .size = {1280, 800}, .scale_factor = 0.5};
    // Its centre computed as left + width / 2 differs from px/s + (pw/s) * 0.5 in the last bit, which
    // decides the rounding to whole points.
    const Monitor odd{.position = {-875, 4440}, .size = {4213, 2478}, .scale_factor = 3};
    struct Case {
        const char* name;
        std::vector<Monitor> monitors;
        // current and primary are what the window reports; for an anchor outside every monitor,
        // the current monitor bounds it, then the primary, then the first listed, e.g. 5000,5000
        // on left gives x 1552 and y 1080 - 8 - 110 = 962.
        std::optional<Monitor> current;
        std::optional<Monitor> primary;
        std::optional<AnchorRect> anchor;
        double height;
        // nullopt when no monitor can be found to bound the fallback anchor.
        std::optional<PhysicalPosition> expected;
    };
    // Below the caret means y + 18 + 21 when the overlay still ends 8 points above the bottom;
    // otherwise it goes above at y - 21 - height, e.g. 850 - 21 - 110 = 719, doubled to 1438,
    // while one row at 819 ends at 858 + 34 = 892 = 900 - 8 and still fits.
    const Case cases[] = {
        {"below the caret", {RETINA}, RETINA, RETINA, AnchorRect{100.3, 200, 1, 18}, 110, {{200, 478}}},
        {"above when no room below",
         {RETINA},
         RETINA,
         RETINA,
         AnchorRect{100, 850, 1, 18},
         110,
         {{200, 1438}}},
        {"kept off the right edge",
         {RETINA},
         RETINA,
         RETINA,
         AnchorRect{1430, 200, 1, 18},
         110,
         {{2144, 478}}},
        {"one row just fits below", {RETINA}, RETINA, RETINA, AnchorRect{100, 819, 1, 18}, 34, {{200, 1716}}},
        {"halves round away from zero",
         {RETINA},
         RETINA,
         RETINA,
         AnchorRect{100.5, 200, 1, 18},
         110,
         {{202, 478}}},
        {"fallback on the current monitor", {RETINA}, RETINA, left, std::nullopt, 110, {{1440, 978}}},
        {"fallback on the primary monitor", {RETINA}, std::nullopt, RETINA, std::nullopt, 110, {{1440, 978}}},
        {"fallback centre as documented", {odd}, odd, odd, std::nullopt, 34, {{1230, 5796}}},
        {"no monitor for the fallback",
         {RETINA},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         110,
         std::nullopt},
        {"shared edge, first listed wins",
         {left, right},
         right,
         left,
         AnchorRect{1919.5, 500, 1, 18},
         110,
         {{1552, 539}}},
        {"shared edge, other order",
         {right, left},
         left,
         left,
         AnchorRect{1919.5, 500, 1, 18},
         110,
         {{1928, 539}}},
        {"outside every monitor",
         {left, right},
         left,
         right,
         AnchorRect{5000, 5000, 1, 18},
         110,
         {{1552, 962}}},
        {"outside, no current monitor",
         {left, right},
         std::nullopt,
         right,
         AnchorRect{5000, 5000, 1, 18},
         110,
         {{3472, 962}}},
        {"outside, first of the list",
         {right, left},
         std::nullopt,
         std::nullopt,
         AnchorRect{-9000, 0, 1, 18},
         110,
         {{1928, 39}}},
        {"negative coordinates", {west}, west, west, AnchorRect{-1000.5, 100, 1, 18}, 110, {{-2002, 278}}},
        {"monitor smaller than the overlay", {tiny}, tiny, tiny, AnchorRect{150, 50, 1, 18}, 110, {{8, 8}}},
        {"saturates at the 32-bit limit",
         {far},
         far,
         far,
         AnchorRect{2147484500, 10, 1, 18},
         34,
         {{2147483647, 49}}},
        {"scale below 1 counts as 1",
         {low_dpi},
         low_dpi,
         low_dpi,
         AnchorRect{100, 100, 1, 18},
         34,
         {{100, 139}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeShell shell;
        // A fresh shell per case, so the window's current monitor and the monitor list belong to
        // that case alone.
        shell.add_window("overlay", FakeWindow{.current_monitor = c.current});
        shell.set_monitors(c.monitors, c.primary);
        EXPECT_EQ(place_overlay(shell, WindowHandle{"overlay"}, c.anchor, c.height), c.expected);
    }
}

TEST(OverlayPlacement, FallsBackWhenMonitorQueriesFail) {
    testing::FakeShell shell;
    shell.add_window("overlay", FakeWindow{.current_monitor = RETINA});
    shell.set_monitors({RETINA}, RETINA);
    shell.fail("window_available_monitors");
    // The list fails: the window's current monitor bounds the position.
    EXPECT_EQ(place_overlay(shell, WindowHandle{"overlay"}, AnchorRect{100.3, 200, 1, 18}, 110),
              (PhysicalPosition{200, 478}));
    // Failures set with fail stay in force, so the next calls find the list, the current and the
    // primary monitor queries all failing and place nothing.
    shell.fail("window_current_monitor");
    shell.fail("window_primary_monitor");
    EXPECT_EQ(place_overlay(shell, WindowHandle{"overlay"}, AnchorRect{100.3, 200, 1, 18}, 110),
              std::nullopt);
    EXPECT_EQ(place_overlay(shell, WindowHandle{"overlay"}, std::nullopt, 110), std::nullopt);
}

TEST(OverlayPlacement, RoundsAndSaturatesPixels) {
    // Halves round away from zero, values beyond int32 saturate to its limits, and NaN maps to 0.
    EXPECT_EQ(round_to_pixel(2.5), 3);
    EXPECT_EQ(round_to_pixel(-2.5), -3);
    EXPECT_EQ(round_to_pixel(1e12), 2147483647);
    EXPECT_EQ(round_to_pixel(-1e12), -2147483647 - 1);
    EXPECT_EQ(round_to_pixel(std::nan("")), 0);
}

TEST_F(OverlayHideThreads, ExplicitHideCommitsARunningSession) {
    start_session(2);
    t.app.values().SESSION_ACTIVE = true;
    show_and_wait(next_payload(), AnchorRect{100, 200, 1, 18}, Reposition::Place);
    // hide_cycle_overlay bumps the generation before it returns, checked here before the drain, so
    // posted work of the older showing is already stale.
    const std::uint64_t before = t.app.values().OVERLAY_GENERATION.load();
    t.clock.advance(5000);

    hide_cycle_overlay(t.app);
    EXPECT_EQ(t.app.values().OVERLAY_GENERATION.load(), before + 1);
    t.shell.drain_main_thread();

    EXPECT_FALSE(overlay_visible());
    EXPECT_FALSE(t.shell.window("overlay").visible);
    EXPECT_EQ(cached_position(), std::nullopt);
    // Committing index 2 moves clip-3 to the front with copied_at set to the advanced clock; the
    // other entries follow in their old order.
    t.with_state([&](StateRecord& s) {
        EXPECT_FALSE(s.session_active);
        ASSERT_EQ(s.history.size(), 3u);
        EXPECT_EQ(s.history[0].entry.id, "clip-3");
        EXPECT_EQ(s.history[0].entry.copied_at, t.clock.current_time_ms());
        EXPECT_EQ(s.history[1].entry.id, "clip-1");
    });
    EXPECT_FALSE(t.app.values().SESSION_ACTIVE.load());
    // Exactly one snapshot is published, marking the session inactive.
    const auto snapshots = t.shell.events_named("brindle://snapshot");
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_NE(snapshots[0].payload.find(R"("sessionActive":false)"), std::string::npos);
}

TEST_F(OverlayHideThreads, HideWithoutASessionPublishesNothing) {
    t.app.values().OVERLAY_VISIBLE = true;
    hide_cycle_overlay(t.app);
    hide_cycle_overlay(t.app); // a second hide runs as well and finds nothing to commit
    t.shell.drain_main_thread();
    // hide_window runs for each hide, even the one that finds the overlay already hidden.
    EXPECT_EQ(count_calls(t.shell, "hide_window"), 2);
    EXPECT_TRUE(t.shell.events_named("brindle://snapshot").empty());
}

TEST_F(OverlayHideThreads, MissingWindowStillClearsFlagsAndCommits) {
    start_session(1);
    t.app.values().OVERLAY_VISIBLE = true;
    {
        std::lock_guard guard(t.app.values().overlay_position_lock);
        t.app.values().OVERLAY_POSITION = PhysicalPosition{1, 2};
    }
    // With the window gone the hide still clears the flag and the cached position and commits
    // index 1, moving clip-2 to the front.
    t.shell.remove_window("overlay");
    bool hidden_on_return = false;
    t.shell.run_on_main_sync([&] {
        hide_cycle_overlay(t.app);
        hidden_on_return = !overlay_visible();
    });
    EXPECT_TRUE(hidden_on_return);
    EXPECT_EQ(cached_position(), std::nullopt);
    t.with_state([](StateRecord& s) {
        EXPECT_FALSE(s.session_active);
        EXPECT_EQ(s.history[0].entry.id, "clip-2");
    });
    EXPECT_EQ(t.shell.events_named("brindle://snapshot").size(), 1u);
}

TEST_F(OverlayHideThreads, FailedPostIsReportedOnStandardError) {
    t.app.values().OVERLAY_VISIBLE = true;
    t.shell.refuse_main_thread_tasks(true);
    ::testing::internal::CaptureStderr();
    hide_cycle_overlay(t.app);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Brindle overlay hide failed: fake shell: run_on_main_thread failed\n");
    // The flag stays set: it is cleared by the posted work, which was refused.
    EXPECT_TRUE(overlay_visible());
}

TEST_F(OverlayHideThreads, StaleConditionalHideDoesNothing) {
    start_session(1);
    show_and_wait(next_payload(), AnchorRect{100, 200, 1, 18}, Reposition::Place);
    const std::uint64_t shown = t.app.values().OVERLAY_GENERATION.load();
    t.app.values().OVERLAY_GENERATION = shown + 1; // a newer showing took the next number

    // A hide for a generation that is no longer current leaves the window, flag, cached position
    // and session as they were; the matching generation hides and commits.
    t.shell.run_on_main_sync([&] { hide_overlay_if_current(t.app, shown); });
    EXPECT_TRUE(overlay_visible());
    EXPECT_TRUE(t.shell.window("overlay").visible);
    EXPECT_TRUE(cached_position().has_value());
    t.with_state([](StateRecord& s) { EXPECT_TRUE(s.session_active); });

    t.shell.run_on_main_sync([&] { hide_overlay_if_current(t.app, shown + 1); });
    EXPECT_FALSE(overlay_visible());
    t.with_state([](StateRecord& s) { EXPECT_FALSE(s.session_active); });
}

TEST_F(OverlayHideThreads, WatcherPostedHideGoesStaleWhenANewShowingComesFirst) {
    start_session(0);
    show_and_wait(next_payload(), AnchorRect{100, 200, 1, 18}, Reposition::Place);
    ASSERT_TRUE(eventually([&] { return t.clock.pausing() == 1; })); // the watcher waits for the session
    const long posts = count_calls(t.shell, "run_on_main_thread");

    // Hold the main thread so the watcher's hide waits in the queue.
    std::latch release(1);
    // Counts the latch down at most once, whether called directly or from the destructor.
    struct Release {
        std::latch& latch;
        bool done = false;
        void operator()() {
            if (!std::exchange(done, true)) {
                latch.count_down();
            }
        }
        ~Release() { (*this)(); } // a failed assertion must not leave the main thread blocked
    } release_main{release};
    // This first task blocks the main thread until released, so every later post queues behind it.
    ASSERT_TRUE(t.shell.run_on_main_thread([&] { release.wait(); }));
    t.app.values().SESSION_ACTIVE = false; // the session ends...
    t.clock.advance(60);                   // ...and the watcher looks again and posts its hide
    // posts + 2 counts the blocking task and the watcher's hide.
    ASSERT_TRUE(eventually([&] { return count_calls(t.shell, "run_on_main_thread") == posts + 2; }));

    // A new session shows its overlay before the main thread gets to the hide.
    t.app.values().SESSION_ACTIVE = true;
    // next_payload bumps the generation, so when the queued hide finally runs its number is stale
    // and it does nothing, while the new showing's work runs after it.
    show_cycle_overlay(t.app, next_payload(), std::nullopt, Reposition::Place);
    release_main();
    t.shell.drain_main_thread();

    EXPECT_EQ(count_calls(t.shell, "hide_window"), 0);
    EXPECT_TRUE(overlay_visible());
    EXPECT_TRUE(t.shell.window("overlay").visible);
}

TEST_F(OverlayHideThreads, ExplicitHideWhileTheWatcherWaitsEndsTheWatcherQuietly) {
    start_session(2);
    show_and_wait(next_payload(), AnchorRect{100, 200, 1, 18}, Reposition::Place);
    ASSERT_EQ(t.app.running_detached_threads(), 1);
    ASSERT_TRUE(
        eventually([&] { return t.clock.pausing() == 1; })); // the watcher waits while the session runs

    // After the explicit hide the waking watcher finds its showing no longer current and ends
    // without posting, so hide_window ran once, for the explicit hide.
    hide_cycle_overlay(t.app);
    t.shell.drain_main_thread();
    const long posts = count_calls(t.shell, "run_on_main_thread");
    t.clock.advance(60);
    ASSERT_TRUE(eventually([&] { return t.app.running_detached_threads() == 0; }));
    t.shell.drain_main_thread();

    EXPECT_EQ(count_calls(t.shell, "run_on_main_thread"), posts);
    EXPECT_EQ(count_calls(t.shell, "hide_window"), 1);
    EXPECT_FALSE(t.shell.window("overlay").visible);
}

TEST_F(OverlayHideThreads, WatcherOfAnOlderShowingEndsWithoutPosting) {
    t.app.values().OVERLAY_VISIBLE = true;
    t.app.values().OVERLAY_GENERATION = 8;
    const long posts = count_calls(t.shell, "run_on_main_thread");
    // auto_hide_overlay runs inline here: with the generation at 8, the watcher for 7 returns at
    // once without posting.
    auto_hide_overlay(t.app, 7);
    EXPECT_EQ(count_calls(t.shell, "run_on_main_thread"), posts);
    // Hidden some other way: the watcher of the current showing ends as well.
    t.app.values().OVERLAY_VISIBLE = false;
    auto_hide_overlay(t.app, 8);
    EXPECT_EQ(count_calls(t.shell, "run_on_main_thread"), posts);
}

} // namespace
} // namespace brindle
