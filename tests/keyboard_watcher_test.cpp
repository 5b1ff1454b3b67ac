#include "lib/cycle/keyboard_watcher.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using testing::TestApp;

// These enums describe only the setup of a table row; the loop below turns them into
// ProcessValues.
enum class Session { None, OverlayOnly, Cycle, Confirm };
enum class Condition { Default, ShortcutWithoutModifiers, NoHeldModifiers, WatcherNotReady, NotTrusted };
enum class Window { Open, Over }; // the synthetic pass-through window at the event's time
enum class Request { None, Commit, Cancel, StepDown, StepUp, KeyboardEnd };

constexpr auto KeyDown = KeyboardEventType::KeyDown;
constexpr auto Flags = KeyboardEventType::FlagsChanged;
constexpr std::uint64_t SHIFT_CMD = FLAG_SHIFT | FLAG_COMMAND;
// A flag bit outside SHIFT_CMD. The rows that add it show that it does not change the verdict.
constexpr std::uint64_t CAPS_LOCK = 0x10000;
constexpr std::uint16_t KEY_A = 0;

TEST(OnKeyboardEvent, DecidesEachEventByTheSessionKeyFlagsAndClock) {
    struct Case {
        const char* name;
        Session session;
        Condition condition;
        KeyboardEventType type;
        std::uint16_t key;
        std::uint64_t flags;
        Window window;
        TapVerdict verdict;
        Request request;
    };
    using enum TapVerdict;
    // Within Confirm, the shortcut and the app's own Cmd+V or Cmd+Z inside the synthetic window
    // pass silently. The same keys after the window, or with extra modifiers such as Shift+Cmd+Z,
    // cancel the session. Return, keypad Enter, Escape and the arrows are swallowed, and any other
    // key passes but cancels. In Cycle, such keys end the session by keyboard instead, and Return
    // is not swallowed.
    const Case cases[] = {
        // Confirm Paste session: the first matching row decides.
        {"confirm: the shortcut", Session::Confirm, Condition::Default, KeyDown, KEY_V, SHIFT_CMD,
         Window::Over, Pass, Request::None},
        {"confirm: own Cmd+V", Session::Confirm, Condition::Default, KeyDown, KEY_V, FLAG_COMMAND,
         Window::Open, Pass, Request::None},
        {"confirm: own Cmd+Z, Caps Lock on", Session::Confirm, Condition::Default, KeyDown, KEY_Z,
         FLAG_COMMAND | CAPS_LOCK, Window::Open, Pass, Request::None},
        {"confirm: Cmd+V after the window", Session::Confirm, Condition::Default, KeyDown, KEY_V,
         FLAG_COMMAND, Window::Over, Pass, Request::Cancel},
        {"confirm: Shift+Cmd+Z is not our own", Session::Confirm, Condition::Default, KeyDown, KEY_Z,
         SHIFT_CMD, Window::Open, Pass, Request::Cancel},
        {"confirm: Return", Session::Confirm, Condition::Default, KeyDown, KEY_RETURN, 0, Window::Over,
         Swallow, Request::Commit},
        {"confirm: keypad Enter", Session::Confirm, Condition::Default, KeyDown, KEY_KEYPAD_ENTER, 0,
         Window::Over, Swallow, Request::Commit},
        {"confirm: Escape", Session::Confirm, Condition::Default, KeyDown, KEY_ESCAPE, 0, Window::Over,
         Swallow, Request::Cancel},
        {"confirm: Down", Session::Confirm, Condition::Default, KeyDown, KEY_DOWN_ARROW, 0, Window::Over,
         Swallow, Request::StepDown},
        {"confirm: Up", Session::Confirm, Condition::Default, KeyDown, KEY_UP_ARROW, 0, Window::Over, Swallow,
         Request::StepUp},
        {"confirm: the letter a", Session::Confirm, Condition::Default, KeyDown, KEY_A, 0, Window::Over, Pass,
         Request::Cancel},
        {"confirm: Return key-up is not tapped", Session::Confirm, Condition::Default,
         KeyboardEventType::KeyUp, KEY_RETURN, 0, Window::Over, Pass, Request::None},
        {"confirm: modifier change", Session::Confirm, Condition::Default, Flags, 0, 0, Window::Over, Pass,
         Request::None},
        // Outside Confirm Paste.
        {"cycle: the shortcut again", Session::Cycle, Condition::Default, KeyDown, KEY_V, SHIFT_CMD,
         Window::Over, Pass, Request::None},
        {"cycle: own Cmd+V", Session::Cycle, Condition::Default, KeyDown, KEY_V, FLAG_COMMAND, Window::Open,
         Pass, Request::None},
        {"cycle: Cmd+V after the window", Session::Cycle, Condition::Default, KeyDown, KEY_V, FLAG_COMMAND,
         Window::Over, Pass, Request::KeyboardEnd},
        {"cycle: Cmd+Z after the window", Session::Cycle, Condition::Default, KeyDown, KEY_Z, FLAG_COMMAND,
         Window::Over, Pass, Request::KeyboardEnd},
        {"cycle: the letter a", Session::Cycle, Condition::Default, KeyDown, KEY_A, 0, Window::Open, Pass,
         Request::KeyboardEnd},
        {"cycle: Return is not swallowed", Session::Cycle, Condition::Default, KeyDown, KEY_RETURN, 0,
         Window::Over, Pass, Request::KeyboardEnd},
        {"cycle: shortcut without modifiers is typing", Session::Cycle, Condition::ShortcutWithoutModifiers,
         KeyDown, KEY_V, 0, Window::Over, Pass, Request::KeyboardEnd},
        {"no session, overlay shown", Session::OverlayOnly, Condition::Default, KeyDown, KEY_A, 0,
         Window::Over, Pass, Request::KeyboardEnd},
        {"no session, no overlay", Session::None, Condition::Default, KeyDown, KEY_A, 0, Window::Over, Pass,
         Request::None},
        {"no session: Down", Session::None, Condition::Default, KeyDown, KEY_DOWN_ARROW, 0, Window::Over,
         Pass, Request::None},
        // Modifier changes.
        {"cycle: Shift released", Session::Cycle, Condition::Default, Flags, 0, FLAG_COMMAND, Window::Over,
         Pass, Request::KeyboardEnd},
        {"cycle: all released", Session::Cycle, Condition::Default, Flags, 0, 0, Window::Over, Pass,
         Request::KeyboardEnd},
        {"cycle: Option added", Session::Cycle, Condition::Default, Flags, 0, SHIFT_CMD | FLAG_OPTION,
         Window::Over, Pass, Request::None},
        {"cycle: Caps Lock toggled", Session::Cycle, Condition::Default, Flags, 0, SHIFT_CMD | CAPS_LOCK,
         Window::Over, Pass, Request::None},
        {"cycle: nothing held expected", Session::Cycle, Condition::NoHeldModifiers, Flags, 0, SHIFT_CMD,
         Window::Over, Pass, Request::KeyboardEnd},
        {"cycle: watcher not ready", Session::Cycle, Condition::WatcherNotReady, Flags, 0, 0, Window::Over,
         Pass, Request::None},
        {"cycle: not trusted", Session::Cycle, Condition::NotTrusted, Flags, 0, 0, Window::Over, Pass,
         Request::None},
        {"no session: modifier released", Session::OverlayOnly, Condition::Default, Flags, 0, 0, Window::Over,
         Pass, Request::None},
        // Other event types.
        {"tap disabled notice", Session::Cycle, Condition::Default, KeyboardEventType::TapDisabledByTimeout,
         KEY_A, 0, Window::Over, Pass, Request::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        ProcessValues& v = t.app.values();
        // Cycle and Confirm count as active sessions. OverlayOnly shows the overlay without a
        // session, and only Cycle expects held modifiers.
        v.KEYBOARD_WATCHER_READY = c.condition != Condition::WatcherNotReady;
        v.INPUT_MONITORING_TRUSTED = c.condition != Condition::NotTrusted;
        v.SESSION_ACTIVE = c.session == Session::Cycle || c.session == Session::Confirm;
        v.CONFIRM_ACTIVE = c.session == Session::Confirm;
        v.OVERLAY_VISIBLE = c.session != Session::None;
        v.HOLD_MODIFIERS =
            c.session == Session::Cycle && c.condition != Condition::NoHeldModifiers ? SHIFT_CMD : 0;
        if (c.condition == Condition::ShortcutWithoutModifiers) {
            v.SHORTCUT_KEY_CODE = KEY_V;
            v.SHORTCUT_MODIFIERS = 0;
        }
        const std::uint64_t now = t.clock.current_time_ms();
        // The window includes its last millisecond.
        v.SYNTHETIC_KEYS_UNTIL_MS = c.window == Window::Open ? now : now - 1;

        EXPECT_EQ(on_keyboard_event(t.app, c.type, c.key, c.flags), c.verdict);
        EXPECT_EQ(v.COMMIT_REQUESTED, c.request == Request::Commit);
        EXPECT_EQ(v.CANCEL_REQUESTED, c.request == Request::Cancel);
        EXPECT_EQ(v.SELECTION_STEP, c.request == Request::StepDown ? 1
                                    : c.request == Request::StepUp ? -1
                                                                   : 0);
        // A keyboard end records the clock time of the event that caused it, and zero means no end
        // was requested.
        EXPECT_EQ(v.KEYBOARD_END_REQUESTED_MS, c.request == Request::KeyboardEnd ? now : 0u);
        // A request left wakes the cycle controller; nothing else does.
        EXPECT_EQ(v.CONTROLLER_REQUESTS_POSTED != 0, c.request != Request::None);
    }
}

// Arrow steps accumulate as a signed sum until the field is reset. Keyboard-end times only move
// forward.
TEST(OnKeyboardEvent, SelectionStepsAddUpAndKeyboardEndsKeepTheLatestTime) {
    TestApp t;
    ProcessValues& v = t.app.values();
    v.SESSION_ACTIVE = true;
    v.CONFIRM_ACTIVE = true;
    for (int i = 0; i < 3; ++i) {
        on_keyboard_event(t.app, KeyDown, KEY_DOWN_ARROW, 0);
    }
    EXPECT_EQ(v.SELECTION_STEP, 3);
    v.SELECTION_STEP = 0;
    on_keyboard_event(t.app, KeyDown, KEY_DOWN_ARROW, 0);
    on_keyboard_event(t.app, KeyDown, KEY_UP_ARROW, 0);
    EXPECT_EQ(v.SELECTION_STEP, 0);

    v.CONFIRM_ACTIVE = false;
    const std::uint64_t first = t.clock.current_time_ms();
    on_keyboard_event(t.app, KeyDown, KEY_A, 0);
    t.clock.advance(30);
    on_keyboard_event(t.app, KeyDown, KEY_A, 0);
    // The second event, 30 ms later, replaces the first time.
    EXPECT_EQ(v.KEYBOARD_END_REQUESTED_MS, first + 30);
    t.clock.set_wall_ms(first - 1000); // the wall clock jumps back
    on_keyboard_event(t.app, KeyDown, KEY_A, 0);
    // An event stamped after the wall clock went back does not pull the stored time earlier.
    EXPECT_EQ(v.KEYBOARD_END_REQUESTED_MS, first + 30);
}

struct WatcherOutcome {
    bool ready;
    bool trusted;
    std::optional<std::string> error;
};

// Reads all three fields under keyboard_watcher_error_lock, so the readiness, trust and error come
// from one consistent moment.
WatcherOutcome watcher_status(TestApp& t) {
    ProcessValues& v = t.app.values();
    std::lock_guard guard(v.keyboard_watcher_error_lock);
    return {v.KEYBOARD_WATCHER_READY, v.INPUT_MONITORING_TRUSTED, v.KEYBOARD_WATCHER_ERROR};
}

TEST(WatchKeyboardActivity, InstallsTheTapAndServesItsCallback) {
    TestApp t;
    // The preflight check fails, so the single access request is what grants access.
    t.listen_access.preflight = false; // the request then grants access
    t.with_state([](StateRecord& s) { s.last_status = "before"; });
    watch_keyboard_activity(t.app);

    EXPECT_EQ(t.listen_access.requests, 1);
    // The tap is created, given a run-loop source, enabled and run. It is released only after the
    // run loop returns.
    EXPECT_EQ(t.event_taps.calls(), (std::vector<std::string>{"create_event_tap", "create_run_loop_source",
                                                              "add_and_enable", "run_loop", "release_tap"}));
    const auto status = watcher_status(t);
    EXPECT_TRUE(status.ready);
    EXPECT_TRUE(status.trusted);
    EXPECT_FALSE(status.error.has_value());
    const auto snapshots = t.shell.events_named("brindle://snapshot");
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_NE(snapshots[0].payload.find("\"keyboardWatcherReady\":true"), std::string::npos);
    // A successful install publishes one snapshot but leaves last_status unchanged.
    EXPECT_EQ(t.with_state([](StateRecord& s) { return s.last_status; }), "before");

    // The installed tap reaches the callback.
    t.app.values().SESSION_ACTIVE = true;
    t.app.values().CONFIRM_ACTIVE = true;
    // Confirm plus Escape through the installed tap shows the callback is wired to
    // on_keyboard_event.
    EXPECT_EQ(t.event_taps.send(KeyDown, KEY_ESCAPE, 0), TapVerdict::Swallow);
    EXPECT_TRUE(t.app.values().CANCEL_REQUESTED);
}

// Every failure pauses the global shortcuts, clearing the registration and resetting the stored
// key code to -1 and the modifiers to 0. It also sets a status and error and publishes one
// snapshot with that error. A refused access request leaves trust false and creates no tap. A
// failed source releases the tap that was created.
TEST(WatchKeyboardActivity, ReportsEachFailureAndPausesTheShortcuts) {
    enum class Failure { AccessRefused, NoTap, NoSource };
    struct Case {
        Failure failure;
        bool trusted;
        const char* error;
        std::string stderr_text;
        std::vector<std::string> tap_calls;
    };
    const std::string paused = "Brindle shortcuts inactive: input monitoring unavailable\n";
    const Case cases[] = {
        {Failure::AccessRefused, false, "Enable Input Monitoring and restart Brindle.", paused, {}},
        {Failure::NoTap,
         true,
         "Restart Brindle after enabling Input Monitoring.",
         paused + "Brindle keyboard activity watcher is unavailable.\n",
         {"create_event_tap"}},
        {Failure::NoSource,
         true,
         "Restart Brindle after enabling Input Monitoring.",
         paused + "Brindle keyboard activity watcher could not create a run loop source.\n",
         {"create_event_tap", "create_run_loop_source", "release_tap"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        TestApp t;
        t.listen_access.preflight = false;
        t.listen_access.request = c.failure != Failure::AccessRefused;
        t.event_taps.refuse_tap = c.failure == Failure::NoTap;
        t.event_taps.refuse_source = c.failure == Failure::NoSource;
        t.with_state([](StateRecord& s) {
            s.session_active = true; // a running session is not ended by the report
            s.session_mode = SessionMode::Cycle;
        });
        // A registered shortcut gives the failure path something to unregister.
        auto parsed = t.shell.shortcuts().parse_shortcut("Shift+Cmd+V");
        ASSERT_TRUE(parsed.has_value());
        ASSERT_TRUE(
            t.shell.shortcuts().register_global_shortcuts({*parsed}, [](auto&, auto&) {}).has_value());

        ::testing::internal::CaptureStderr();
        watch_keyboard_activity(t.app);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);

        EXPECT_EQ(t.event_taps.calls(), c.tap_calls);
        const auto status = watcher_status(t);
        EXPECT_FALSE(status.ready);
        EXPECT_EQ(status.trusted, c.trusted);
        EXPECT_EQ(status.error, c.error);
        EXPECT_TRUE(t.shell.shortcuts().registered().empty());
        EXPECT_EQ(t.app.values().SHORTCUT_KEY_CODE, -1);
        EXPECT_EQ(t.app.values().SHORTCUT_MODIFIERS, 0u);
        t.with_state([&](StateRecord& s) {
            EXPECT_EQ(s.last_status, "Keyboard interruption watcher is unavailable.");
            EXPECT_EQ(s.last_error, c.error);
            EXPECT_TRUE(s.session_active);
        });
        const auto snapshots = t.shell.events_named("brindle://snapshot");
        ASSERT_EQ(snapshots.size(), 1u);
        EXPECT_NE(snapshots[0].payload.find(std::string("\"keyboardWatcherError\":\"") + c.error + "\""),
                  std::string::npos);
        // The report does not show the overlay.
        EXPECT_FALSE(t.shell.window("overlay").visible);
    }
}

} // namespace
} // namespace brindle
