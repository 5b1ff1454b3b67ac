#include "lib/cycle/cycle_controller.hpp"
#include "lib/cycle/shortcut_presses.hpp"
#include "support/eventually.hpp"
#include "support/sample_history.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <atomic>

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

TEST(ShortcutPressThreads, TapsWhileAnActivationRunsAreKeptAndLandOnTheClipTheirCountNames) {
    // Three taps 250 ms apart with the modifiers held, while the first step's paste takes longer than
    // that: the second and third wait for it, and one step then goes straight to the third clip.
    PressFixture f;
    f.t.grant_everything();
    f.t.shell.set_monitors({Monitor{}}, Monitor{});
    f.t.keyboard_state.hold(FLAG_SHIFT | FLAG_COMMAND);
    f.t.with_state([](StateRecord& s) { s.history = testing::sample_history("tttt"); });
    std::atomic<bool> paste_blocked{false};
    std::atomic<bool> release_paste{false};
    f.t.keyboard.set_post_hook([&](const testing::PostedKeyEvent& e) {
        if (e.key_code == KEY_V && e.direction == KeyDirection::Down && !paste_blocked.exchange(true)) {
            eventually([&] { return release_paste.load(); }, std::chrono::seconds(10));
        }
    });
    // A press, and the clock moved on until its worker has ended its pause (at least 80 ms later).
    const auto tap = [&] {
        f.send(ShortcutState::Pressed);
        ASSERT_TRUE(eventually([&] {
            if (!f.t.app.values().SHORTCUT_SPAWN_GUARD.load()) {
                return true;
            }
            f.t.clock.advance(1);
            return false;
        }));
    };
    // Each next tap comes 250 ms or more after the previous one's pause ended.
    const std::uint64_t between = 250 - SHORTCUT_PAUSE_MS;

    tap();
    ASSERT_TRUE(eventually([&] { return paste_blocked.load(); })) << "the first step is pasting";
    ASSERT_TRUE(eventually([&] { return f.t.app.values().OVERLAY_VISIBLE.load(); }));
    f.t.clock.advance(between);
    tap();
    ASSERT_TRUE(eventually([&] { return f.t.app.values().WAITING_PRESSES.load() == 1; }));
    f.t.clock.advance(between);
    tap();
    ASSERT_TRUE(eventually([&] { return f.t.app.values().WAITING_PRESSES.load() == 2; }));
    release_paste = true;
    ASSERT_TRUE(eventually([&] {
        return !f.t.app.values().ACTIVATION_RUNNING.load() && f.t.app.values().WAITING_PRESSES.load() == 0;
    }));

    const auto [index, status] =
        f.t.with_state([](StateRecord& s) { return std::pair(s.current_index, s.last_status); });
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(status, "Replaced text item 3.");
    std::vector<std::uint16_t> keys;
    for (const testing::PostedKeyEvent& e : f.t.keyboard.posted()) {
        if (e.direction == KeyDirection::Down && (e.key_code == KEY_V || e.key_code == KEY_Z)) {
            keys.push_back(e.key_code);
        }
    }
    // The first paste, then one replacement: undo and paste again.
    EXPECT_EQ(keys, (std::vector<std::uint16_t>{KEY_V, KEY_Z, KEY_V}));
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
