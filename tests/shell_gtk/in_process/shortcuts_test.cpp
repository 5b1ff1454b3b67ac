// The global-shortcut plug-in as the shell hands it to the core: a shortcut pressed with xdotool reaches
// the handler on the main thread as a press and a release, with Num Lock on and off, and while the
// shortcut's key is held, other keys still reach the focused window.

// GoogleTest comes before Xlib, whose None macro would clash with it.
#include <gtest/gtest.h>

#include "in_process/test_shell.hpp"
#include "support/wait.hpp"
#include "support/x11_inspect.hpp"

#include <X11/keysym.h>

#include <mutex>

namespace brindle::testing {
namespace {

struct Presses {
    std::mutex lock;
    std::vector<ShortcutState> states;
    bool all_on_main = true;

    std::size_t count() {
        std::lock_guard guard(lock);
        return states.size();
    }
};

class Shortcuts : public ::testing::Test {
  protected:
    void SetUp() override {
        manager = TestShell::get().shell().global_shortcut_manager();
        ASSERT_NE(manager, nullptr);
        auto parsed = manager->parse_shortcut("Shift+Cmd+V");
        ASSERT_TRUE(parsed) << parsed.error();
        ASSERT_TRUE(manager->register_global_shortcuts(
            {*parsed}, [this](const Shortcut&, const ShortcutEvent& event) {
                std::lock_guard guard(presses.lock);
                presses.states.push_back(event.state);
                presses.all_on_main = presses.all_on_main && TestShell::get().shell().is_main_thread();
            }));
    }
    void TearDown() override {
        run_program({"xdotool", "keyup", "v", "super", "shift"});
        if (manager != nullptr) {
            EXPECT_TRUE(manager->unregister_all_global_shortcuts());
        }
    }

    bool num_lock_on(X11Inspector& x) {
        Window root = 0;
        Window child = 0;
        int rx = 0;
        int ry = 0;
        int wx = 0;
        int wy = 0;
        unsigned mask = 0;
        XQueryPointer(x.display(), x.root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return (mask & Mod2Mask) != 0;
    }

    GlobalShortcutManager* manager = nullptr;
    Presses presses;
};

TEST_F(Shortcuts, PressAndReleaseReachTheHandlerWithNumLockOffAndOn) {
    X11Inspector x;
    for (const bool num_lock : {false, true}) {
        if (num_lock_on(x) != num_lock) {
            ASSERT_EQ(run_program({"xdotool", "key", "Num_Lock"}), 0);
            ASSERT_TRUE(wait_until([&] { return num_lock_on(x) == num_lock; }));
        }
        const std::size_t before = presses.count();
        ASSERT_EQ(run_program({"xdotool", "keydown", "shift", "super", "v"}), 0);
        EXPECT_TRUE(wait_until([&] { return presses.count() >= before + 1; })) << "Num Lock " << num_lock;
        ASSERT_EQ(run_program({"xdotool", "keyup", "v", "super", "shift"}), 0);
        EXPECT_TRUE(wait_until([&] { return presses.count() >= before + 2; })) << "Num Lock " << num_lock;
        std::lock_guard guard(presses.lock);
        ASSERT_EQ(presses.states.size(), before + 2);
        EXPECT_EQ(presses.states[before], ShortcutState::Pressed);
        EXPECT_EQ(presses.states[before + 1], ShortcutState::Released);
    }
    std::lock_guard guard(presses.lock);
    EXPECT_TRUE(presses.all_on_main);
    if (num_lock_on(x)) {
        run_program({"xdotool", "key", "Num_Lock"});
    }
}

// A press of a grabbed key starts a keyboard grab that would send every key to Brindle until V is let
// go, Brindle's own paste keystroke included; a key posted while V is held must reach the focused window.
TEST_F(Shortcuts, KeysPostedWhileTheShortcutIsHeldReachTheFocusedWindow) {
    X11Inspector x;
    const Window target = x.create_window(600, 400, 300, 200, 0x303030);
    ASSERT_TRUE(wait_until([&] { return x.viewable(target); }));
    x.focus(target);
    ASSERT_TRUE(wait_until([&] { return x.focused_window() == target; }));
    x.take_key_presses(target);

    ASSERT_EQ(run_program({"xdotool", "keydown", "shift", "super", "v"}), 0);
    ASSERT_TRUE(wait_until([&] { return presses.count() >= 1; }));
    // V stays down for 300 ms; a key posted in the middle of the hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(run_program({"xdotool", "key", "a"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(run_program({"xdotool", "keyup", "v", "super", "shift"}), 0);

    const unsigned a = XKeysymToKeycode(x.display(), XK_a);
    std::vector<unsigned> seen;
    EXPECT_TRUE(wait_until([&] {
        for (unsigned code : x.take_key_presses(target)) {
            seen.push_back(code);
        }
        return std::ranges::find(seen, a) != seen.end();
    })) << "the key went elsewhere while the shortcut was held";
    EXPECT_TRUE(wait_until([&] { return presses.count() >= 2; }));
    x.destroy_window(target);
}

} // namespace
} // namespace brindle::testing
