#include "lib/cycle/cycle_controller.hpp"
#include "lib/cycle/shortcut_presses.hpp"
#include "support/eventually.hpp"
#include "support/sample_history.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using testing::eventually;
using testing::TestApp;

// Presses reach the handler through the in-memory plug-in, on the shell's main thread, as on the desktop.
// The trigger_cycle runs counted here take the permission-refusal path (nothing is granted), which
// publishes exactly one snapshot per run.
struct PressFixture {
    PressFixture() {
        auto parsed = t.shell.shortcuts().parse_shortcut("Shift+Cmd+V");
        EXPECT_TRUE(parsed.has_value());
        EXPECT_TRUE(t.shell.shortcuts()
                        .register_global_shortcuts({*parsed},
                                                   [app = t.app](const Shortcut& s, const ShortcutEvent& e) {
                                                       forward_shortcut_event(app, s, e);
                                                   })
                        .has_value());
        start = t.clock.current_time_ms();
    }

    void send(ShortcutState state) { ASSERT_TRUE(t.shell.shortcuts().send("Shift+Cmd+V", state)); }

    // A press, and the end of its worker's pause: waits until the worker is in its pause before moving
    // the clock, and until it has finished before returning.
    void press_and_finish_pause() {
        send(ShortcutState::Pressed);
        ASSERT_TRUE(eventually([&] { return t.clock.pausing() == 1; }));
        t.clock.advance(SHORTCUT_PAUSE_MS);
        settle();
    }
    void settle() {
        ASSERT_TRUE(eventually([&] { return t.app.running_detached_threads() == 0; }));
        t.shell.drain_main_thread();
    }
    std::size_t runs() { return t.shell.events_named("brindle://snapshot").size(); }
    std::uint64_t last_shortcut_offset() { return t.app.values().LAST_SHORTCUT_MS - start; }

    TestApp t;
    std::uint64_t start = 0;
};

TEST(ShortcutPressThreads, PressesAt0And100And210RunOnlyTheFirst) {
    PressFixture f;
    f.press_and_finish_pause(); // pressed at 0
    EXPECT_EQ(f.runs(), 1u);
    EXPECT_EQ(f.last_shortcut_offset(), 80u);

    f.t.clock.advance(20); // pressed at 100: its pause ends 100 ms after the first one's
    f.press_and_finish_pause();
    EXPECT_EQ(f.runs(), 1u);
    EXPECT_EQ(f.last_shortcut_offset(), 180u);

    f.t.clock.advance(30); // pressed at 210: 110 ms after the second pause, which still counts
    f.press_and_finish_pause();
    EXPECT_EQ(f.runs(), 1u);
    EXPECT_EQ(f.last_shortcut_offset(), 290u);

    f.t.clock.advance(40); // pressed at 330: 120 ms after the last pause
    f.press_and_finish_pause();
    EXPECT_EQ(f.runs(), 2u);
    EXPECT_FALSE(f.t.app.values().ACTIVATION_RUNNING);
    EXPECT_FALSE(f.t.app.values().SHORTCUT_SPAWN_GUARD);
}

TEST(ShortcutPressThreads, APressDuringAPauseIsDroppedAtOnce) {
    PressFixture f;
    f.send(ShortcutState::Pressed);
    ASSERT_TRUE(eventually([&] { return f.t.clock.pausing() == 1; }));
    // The caret probe the press started for its pause ends on its own; the worker stays in its pause.
    ASSERT_TRUE(eventually([&] { return f.t.app.running_detached_threads() == 1; }));
    f.t.clock.advance(50);
    f.send(ShortcutState::Pressed); // 50 ms later: the first is still in its pause
    EXPECT_EQ(f.t.app.running_detached_threads(), 1);
    f.t.clock.advance(30);
    f.settle();
    EXPECT_EQ(f.runs(), 1u);
}

TEST(ShortcutPressThreads, PressesFarEnoughApartBothRun) {
    PressFixture f;
    f.press_and_finish_pause();
    f.t.clock.advance(150 - SHORTCUT_PAUSE_MS);
    f.press_and_finish_pause();
    EXPECT_EQ(f.runs(), 2u);
}

TEST(ShortcutPressThreads, ARunningActivationDropsTheNextPressButItStillCounts) {
    PressFixture f;
    f.t.app.values().ACTIVATION_RUNNING = true; // another worker is still in the cycle step
    f.press_and_finish_pause();
    EXPECT_EQ(f.runs(), 0u);
    EXPECT_EQ(f.last_shortcut_offset(), 80u);
    EXPECT_TRUE(f.t.app.values().ACTIVATION_RUNNING); // not released by the dropped press
}

TEST(ShortcutPressThreads, AQuickTapEndsTheSessionOnceNoneOfItsModifiersIsHeld) {
    // The user may let go of the shortcut during the worker's pause, before the session exists that the
    // keyboard observer would end on the release. The platform's "held now" answer stands in for it.
    static const struct {
        const char* name;
        bool known;
        std::optional<std::uint64_t> held;
        bool confirm;
        bool ends;
    } cases[] = {
        {"nothing held", true, 0, false, true},
        {"another modifier held", true, FLAG_CONTROL, false, true},
        {"both still held", true, FLAG_SHIFT | FLAG_COMMAND, false, false},
        {"one of them still held", true, FLAG_COMMAND, false, false},
        {"the keyboard cannot be read", true, std::nullopt, false, false},
        {"no keyboard state at all", false, 0, false, false},
        {"a picker is left open", true, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PressFixture f;
        f.t.grant_everything();
        f.t.shell.remove_window("overlay"); // no overlay watcher outlives the press
        f.t.with_state([&](StateRecord& s) {
            s.history = testing::sample_history("tt");
            s.confirm_paste_enabled = c.confirm;
        });
        f.t.keyboard_state.hold(c.held);
        if (!c.known) {
            f.t.app.platform().keyboard_state = nullptr;
        }
        f.press_and_finish_pause();
        ASSERT_TRUE(f.t.with_state([](StateRecord& s) { return s.session_active; })) << "the step ran";

        cycle_controller_tick(f.t.app);
        f.t.shell.drain_main_thread();
        const auto [active, status] =
            f.t.with_state([](StateRecord& s) { return std::pair(s.session_active, s.last_status); });
        EXPECT_EQ(active, !c.ends);
        if (c.ends) {
            EXPECT_EQ(status, "Cycle ended by keyboard input.");
            EXPECT_FALSE(f.t.app.values().SESSION_ACTIVE.load());
        }
    }
}

TEST(ShortcutPressThreads, AReleaseDoesNothing) {
    PressFixture f;
    f.send(ShortcutState::Released);
    EXPECT_EQ(f.t.app.running_detached_threads(), 0);
    EXPECT_FALSE(f.t.app.values().SHORTCUT_SPAWN_GUARD);
    EXPECT_EQ(f.t.app.values().LAST_SHORTCUT_MS, 0u);
}

} // namespace
} // namespace brindle
