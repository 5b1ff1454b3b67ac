/*
 * Drives the two permission watchers, check_accessibility_trust and check_input_monitoring,
 * against a TestApp whose fake accessibility, listen access and shell replace the desktop. Each
 * test sets state through with_state and ProcessValues, calls a watcher, and drains the shell's
 * main-thread queue so queued work has run. It then reads state, emitted snapshot events,
 * registered shortcuts, the overlay window and the shell's call log. start_cycle_with_overlay
 * builds a live cycle session with its overlay shown and one shortcut registered, so a lost
 * permission can be seen ending all three. position turns the call log into indices so the order
 * of unregistering, publishing and hiding can be compared.
 */
#include "lib/base/permissions.hpp"
#include "lib/cycle/keyboard_watcher.hpp"
#include "lib/cycle/permission_watchers.hpp"
#include "support/test_app.hpp"

#include "support/sample_history.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brindle {
namespace {

using testing::history_ids;
using testing::text_clip;

using testing::TestApp;

// A running cycle session over three clips whose current clip is the oldest, its overlay shown and the
// default shortcut registered.
void start_cycle_with_overlay(TestApp& t) {
    // The history and SESSION_ACTIVE are set in one with_state call so the record and the flag
    // agree from the start. current_index 2 points at "c", and later checks that the order stays
    // a, b, c show that an ended session promoted nothing.
    t.with_state([&](StateRecord& s) {
        s.history = {text_clip("a"), text_clip("b"), text_clip("c")};
        s.session_active = true;
        s.session_mode = SessionMode::Cycle;
        s.current_index = 2;
        t.app.values().SESSION_ACTIVE = true;
    });
    t.app.values().OVERLAY_VISIBLE = true;
    // The overlay window is shown on the main thread and waited for, so it is visible before any
    // watcher runs.
    t.shell.run_on_main_sync([&] { (void)t.shell.show_window({"overlay"}); });
    auto parsed = t.shell.shortcuts().parse_shortcut("Shift+Cmd+V");
    ASSERT_TRUE(parsed.has_value());
    // A registration failure stops the test here, so later checks on registered() never run
    // against a setup that lacks the shortcut.
    ASSERT_TRUE(t.shell.shortcuts().register_global_shortcuts({*parsed}, [](auto&, auto&) {}).has_value());
}

std::size_t position(const std::vector<std::string>& calls, const std::string& call) {
    // Returns calls.size() when the call is absent, so a missing call ranks after every present
    // one, and an EXPECT_LT that names it as the earlier call fails.
    return static_cast<std::size_t>(std::ranges::find(calls, call) - calls.begin());
}

TEST(AccessibilityTrustWatcher, GrantClearsOnlyAStaleAccessibilityError) {
    struct Case {
        std::optional<std::string> error;
        std::optional<std::string> error_after;
        std::string status_after;
    };
    // A found trust clears only an accessibility error. An input monitoring error stays, along
    // with the status "before", while with no error at all the status is still rewritten.
    const Case cases[] = {
        {"Enable Accessibility to use Brindle.", std::nullopt, "Accessibility permission is active."},
        {std::nullopt, std::nullopt, "Accessibility permission is active."},
        {"Enable Input Monitoring and restart Brindle.", "Enable Input Monitoring and restart Brindle.",
         "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.value_or("no error"));
        TestApp t;
        t.accessibility.trusted = true;
        t.with_state([&](StateRecord& s) {
            s.last_status = "before";
            s.last_error = c.error;
        });
        // The watch starts untrusted, so reading trust as held is a change the watcher must act
        // on.
        AccessibilityTrustWatch watch{false};
        check_accessibility_trust(t.app, watch);
        // Draining runs anything the watcher queued for the main thread before state is read.
        t.shell.drain_main_thread();

        EXPECT_TRUE(watch.last_trusted);
        t.with_state([&](StateRecord& s) {
            EXPECT_EQ(s.last_error, c.error_after);
            EXPECT_EQ(s.last_status, c.status_after);
        });
        // Exactly one snapshot is published, even when there was no error to clear.
        EXPECT_EQ(t.shell.events_named("brindle://snapshot").size(), 1u);
        EXPECT_EQ(t.app.values().SHORTCUT_KEY_CODE, 9); // nothing is registered again, nothing paused
        EXPECT_EQ(t.app.values().OVERLAY_GENERATION, 0u);
    }
}

TEST(AccessibilityTrustWatcher, ActsOnlyOnAChange) {
    for (const bool trusted : {false, true}) {
        TestApp t;
        t.accessibility.trusted = trusted;
        // The watch already holds the current trust, so there is no change: no event is emitted
        // and the default status is left in place.
        AccessibilityTrustWatch watch{trusted};
        check_accessibility_trust(t.app, watch);
        EXPECT_TRUE(t.shell.events().empty());
        EXPECT_EQ(t.with_state([](StateRecord& s) { return s.last_status; }), DEFAULT_STATUS);
    }
}

TEST(AccessibilityTrustWatcher, SaysWhenTheCaretCannotBeFoundAndWhenItCanAgain) {
    TestApp t;
    // Only the caret reading fails here, so the caret status is checked apart from trust, which
    // the watch already holds.
    t.accessibility.caret_readable = false;
    AccessibilityTrustWatch watch{true};
    // A desktop without an accessibility bus from the start is reported at the first check.
    check_accessibility_trust(t.app, watch);
    t.with_state([](StateRecord& s) {
        EXPECT_EQ(s.last_status, CARET_UNAVAILABLE_STATUS);
        EXPECT_EQ(s.last_error, std::nullopt);
    });
    EXPECT_EQ(t.shell.events_named("brindle://snapshot").size(), 1u);
    check_accessibility_trust(t.app, watch);
    EXPECT_EQ(t.shell.events_named("brindle://snapshot").size(), 1u); // no change, nothing said

    t.accessibility.caret_readable = true;
    check_accessibility_trust(t.app, watch);
    EXPECT_EQ(t.with_state([](StateRecord& s) { return s.last_status; }), CARET_AVAILABLE_STATUS);
    EXPECT_EQ(t.shell.events_named("brindle://snapshot").size(), 2u);
    // Nothing else follows the caret: the shortcut stays registered, the trust watch as it was.
    EXPECT_EQ(t.app.values().SHORTCUT_KEY_CODE, 9);
    EXPECT_TRUE(watch.last_trusted);
}

TEST(AccessibilityTrustWatcher, LossEndsTheSessionPausesShortcutsAndHidesTheOverlay) {
    TestApp t;
    start_cycle_with_overlay(t);
    // The watch believed trust was held, so this reading is a loss.
    t.accessibility.trusted = false;
    AccessibilityTrustWatch watch{true};
    ::testing::internal::CaptureStderr();
    check_accessibility_trust(t.app, watch);
    t.shell.drain_main_thread();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Brindle shortcuts inactive: accessibility revoked\n");

    t.with_state([](StateRecord& s) {
        EXPECT_FALSE(s.session_active);
        EXPECT_EQ(history_ids(s), (std::vector<std::string>{"clip-a", "clip-b", "clip-c"})); // not promoted
        EXPECT_EQ(s.last_status, "Permissions required.");
        EXPECT_EQ(s.last_error, "Enable Accessibility to use Brindle.");
    });
    EXPECT_FALSE(t.app.values().SESSION_ACTIVE);
    EXPECT_EQ(t.app.values().SHORTCUT_KEY_CODE, -1);
    EXPECT_TRUE(t.shell.shortcuts().registered().empty());
    EXPECT_FALSE(t.shell.window("overlay").visible);
    EXPECT_FALSE(t.app.values().OVERLAY_VISIBLE);
    // The log must show shortcuts unregistered before the snapshot is published, and the snapshot
    // published before the overlay is hidden.
    const auto calls = t.shell.calls();
    EXPECT_LT(position(calls, "unregister_all_global_shortcuts"),
              position(calls, "emit_app_event brindle://snapshot"));
    EXPECT_LT(position(calls, "emit_app_event brindle://snapshot"), position(calls, "hide_window overlay"));
    EXPECT_EQ(t.shell.events_named("brindle://snapshot").size(), 1u); // the hide finds no session left

    // Granting it again does not register the shortcuts again.
    t.accessibility.trusted = true;
    check_accessibility_trust(t.app, watch);
    EXPECT_TRUE(t.shell.shortcuts().registered().empty());
    EXPECT_EQ(t.app.values().SHORTCUT_KEY_CODE, -1);
}

// Each case gives the keyboard watcher's ready, trusted and error values before the check, whether
// listen access is granted now, the values expected after, and which effect the check must have.
TEST(InputMonitoringWatcher, FollowsTheTransitionTable) {
    enum class Effect { None, Lost, Published };
    struct Case {
        const char* name;
        bool ready, trusted;
        std::optional<std::string> error;
        bool granted;
        bool ready_after, trusted_after;
        std::optional<std::string> error_after;
        Effect effect;
    };
    // When access comes back with a running tap, the error clears. Without a running tap, it
    // becomes restart instead, as the "no tap, access back" case expects.
    const std::string lost = "Enable Input Monitoring and restart Brindle.";
    const std::string restart = "Restart Brindle after enabling Input Monitoring.";
    const Case cases[] = {
        {"running tap, access withdrawn", true, true, std::nullopt, false, false, false, lost, Effect::Lost},
        {"failed tap, access withdrawn", false, true, restart, false, false, false, lost, Effect::Lost},
        {"tap still running, access back", true, false, lost, true, true, true, std::nullopt,
         Effect::Published},
        {"no tap, access back", false, false, lost, true, false, true, restart, Effect::Published},
        {"never had access, still none", false, false, lost, false, false, false, lost, Effect::None},
        {"running tap, still granted", true, true, std::nullopt, true, true, true, std::nullopt,
         Effect::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        start_cycle_with_overlay(t);
        // Ready, trusted and error are written into ProcessValues together before the check.
        set_keyboard_watcher_status(t.app.values(), {c.ready, c.trusted, c.error});
        t.listen_access.preflight = c.granted;
        // Clearing the call log drops the setup's calls, so the None cases can require that the
        // check made no shell call at all.
        t.shell.clear_calls();

        ::testing::internal::CaptureStderr();
        check_input_monitoring(t.app);
        t.shell.drain_main_thread();
        const std::string stderr_text = ::testing::internal::GetCapturedStderr();

        ProcessValues& v = t.app.values();
        EXPECT_EQ(v.KEYBOARD_WATCHER_READY, c.ready_after);
        EXPECT_EQ(v.INPUT_MONITORING_TRUSTED, c.trusted_after);
        {
            // KEYBOARD_WATCHER_ERROR is read under keyboard_watcher_error_lock, the lock kept
            // beside it.
            std::lock_guard guard(v.keyboard_watcher_error_lock);
            EXPECT_EQ(v.KEYBOARD_WATCHER_ERROR, c.error_after);
        }
        const auto snapshots = t.shell.events_named("brindle://snapshot");
        const bool session_active = t.with_state([](StateRecord& s) { return s.session_active; });
        switch (c.effect) {
        // Losing access ends the session without promoting, removes the shortcut, hides the
        // overlay and publishes one snapshot whose payload carries the new error.
        case Effect::Lost:
            EXPECT_EQ(stderr_text, "Brindle shortcuts inactive: input monitoring revoked\n");
            EXPECT_TRUE(t.shell.shortcuts().registered().empty());
            EXPECT_FALSE(session_active);
            t.with_state([&](StateRecord& s) {
                EXPECT_EQ(s.last_status, "Permissions required.");
                EXPECT_EQ(s.last_error, lost);
                EXPECT_EQ(history_ids(s), (std::vector<std::string>{"clip-a", "clip-b", "clip-c"}));
            });
            ASSERT_EQ(snapshots.size(), 1u);
            EXPECT_NE(snapshots[0].payload.find("\"keyboardWatcherError\":\"" + lost + "\""),
                      std::string::npos);
            EXPECT_FALSE(t.shell.window("overlay").visible);
            break;
        // Access coming back publishes one snapshot but leaves the session, the shortcut and the
        // overlay as they were.
        case Effect::Published:
            EXPECT_EQ(stderr_text, "");
            EXPECT_EQ(t.shell.shortcuts().registered().size(), 1u);
            EXPECT_TRUE(session_active);
            EXPECT_EQ(snapshots.size(), 1u);
            EXPECT_TRUE(t.shell.window("overlay").visible);
            break;
        case Effect::None:
            EXPECT_EQ(stderr_text, "");
            EXPECT_TRUE(session_active);
            EXPECT_TRUE(snapshots.empty());
            EXPECT_TRUE(t.shell.calls().empty());
            break;
        }
    }
}

} // namespace
} // namespace brindle
