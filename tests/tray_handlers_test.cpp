/*
 * Drives the tray click and tray menu handlers against the fake shell and checks what the main
 * window does. The fixture sends window events to handle_main_window_event, so a focus loss can
 * hide the window, and starts every test with a hidden 560 by 320 main window on one 1920 by 1080
 * monitor. Each gesture runs through run_on_main_sync. The tests then read the window's visibility
 * and position, the count of MAIN_WINDOW_SHOWN_EVENT emissions, and the hide and keep-visible
 * times in the app's values, all on the manual clock that starts at T0.
 */
#include "lib/window/main_window.hpp"
#include "lib/window/tray_handlers.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using testing::FakeWindow;

// The manual clock's starting time in milliseconds; expected timestamps are written as offsets
// from it.
constexpr std::uint64_t T0 = 1'700'000'000'000;

struct TrayHandlers : ::testing::Test {
    TrayHandlers() {
        // The focus-loss case in ReopenGuardAfterAHide needs this route to hide the window.
        t.shell.set_window_event_handler(
            [this](const WindowEvent& e) { handle_main_window_event(t.app, e); });
        // Adding "main" again replaces the visible window TestApp made, as the later visible
        // re-adds show; the 560 width fixes the centring arithmetic.
        t.shell.add_window("main", FakeWindow{.visible = false, .outer_size = {560, 320}});
        t.shell.set_monitors({Monitor{{0, 0}, {1920, 1080}, 1.0}}, std::nullopt);
    }

    // The defaults make the one gesture that toggles the window, a left button going down on a
    // click.
    void press(TrayIconEvent::Kind kind = TrayIconEvent::Kind::Click, MouseButton button = MouseButton::Left,
               MouseButtonState state = MouseButtonState::Down) {
        // The vertical placement follows the icon's bottom edge, not the pointer's y of 10: 24 + 6
        // gives the expected 30.
        const TrayIconEvent event{.kind = kind,
                                  .button = button,
                                  .button_state = state,
                                  .pointer = {1000, 10},
                                  .icon_position = PhysicalPosition{990, 0},
                                  .icon_size = PhysicalSize{20, 24}};
        t.shell.run_on_main_sync([&] { handle_tray_icon_event(t.app, event); });
    }
    void menu(std::string_view id) {
        t.shell.run_on_main_sync([&] { handle_tray_menu_event(t.app, id); });
    }
    bool visible() { return t.shell.window("main").visible; }
    std::size_t shown_events() { return t.shell.events_named(MAIN_WINDOW_SHOWN_EVENT).size(); }

    testing::TestApp t;
};

// x is 1000 minus half of 560, which is 720. The second press, 300 ms later and past the reopen
// guard, hides the window and records the hide time.
TEST_F(TrayHandlers, LeftPressOpensBelowTheIconAndThenCloses) {
    press();
    EXPECT_TRUE(visible());
    // Centred under the icon's bottom centre (1000, 24), 6 below it.
    EXPECT_EQ(t.shell.window("main").position, (PhysicalPosition{720, 30}));
    EXPECT_EQ(shown_events(), 1u);

    t.clock.advance(300);
    press();
    EXPECT_FALSE(visible());
    EXPECT_EQ(t.app.values().LAST_MAIN_HIDE_MS, T0 + 300);
}

// A press 250 ms after the hide is ignored and emits nothing, and one at 251 ms reopens, so the
// guard covers up to and including 250 ms.
TEST_F(TrayHandlers, ReopenGuardAfterAHide) {
    // Hidden by a press, or by focus loss: the guard counts from either.
    for (const bool by_focus_loss : {false, true}) {
        SCOPED_TRACE(by_focus_loss ? "hidden on focus loss" : "hidden by a press");
        t.shell.run_on_main_sync([&] { show_main_window(t.app, std::nullopt); });
        t.clock.advance(1000);
        if (by_focus_loss) {
            t.shell.deliver_window_event(
                WindowEvent{.label = "main", .kind = WindowEvent::Kind::Focused, .focused = false});
        } else {
            press();
        }
        ASSERT_FALSE(visible());
        const std::size_t before = shown_events();

        t.clock.advance(250);
        press();
        EXPECT_FALSE(visible());
        EXPECT_EQ(shown_events(), before);

        t.clock.advance(1);
        press();
        EXPECT_TRUE(visible());
        EXPECT_EQ(shown_events(), before + 1);
    }
}

// Closing records no hide time. LAST_MAIN_HIDE_MS stays 1000 ms in the past, outside the guard,
// and a press at the same instant reopens the window.
TEST_F(TrayHandlers, PressRightAfterACloseReopens) {
    t.shell.add_window("main", FakeWindow{.visible = true, .outer_size = {560, 320}});
    t.app.values().LAST_MAIN_HIDE_MS = T0 - 1000;
    ASSERT_TRUE(t.shell.request_close("main"));
    ASSERT_FALSE(visible());
    press();
    EXPECT_TRUE(visible());
}

// When the visibility query fails, the press counts the window as hidden and shows it, so no hide
// time is recorded.
TEST_F(TrayHandlers, AFailedVisibilityQueryCountsAsHidden) {
    t.shell.add_window("main", FakeWindow{.visible = true, .outer_size = {560, 320}});
    t.shell.fail("window_is_visible");
    press();
    EXPECT_EQ(shown_events(), 1u);
    EXPECT_EQ(t.app.values().LAST_MAIN_HIDE_MS, 0u);
}

// Every combination other than a left-button down on a click returns before any shell call, which
// the empty call log proves.
TEST_F(TrayHandlers, OtherPointerEventsDoNothing) {
    using Kind = TrayIconEvent::Kind;
    t.shell.clear_calls();
    press(Kind::Click, MouseButton::Left, MouseButtonState::Up);
    press(Kind::Click, MouseButton::Right, MouseButtonState::Down);
    press(Kind::Click, MouseButton::Middle, MouseButtonState::Down);
    for (const Kind kind : {Kind::DoubleClick, Kind::Enter, Kind::Move, Kind::Leave}) {
        press(kind);
    }
    EXPECT_FALSE(visible());
    EXPECT_TRUE(t.shell.calls().empty());
}

// With no event handler, the test expects request_close to return false. The press then stops
// after its lookup of "main".
TEST_F(TrayHandlers, WithoutMainWindowAPressDoesNothing) {
    t.shell.set_window_event_handler(nullptr);
    ASSERT_FALSE(t.shell.request_close("main"));
    t.shell.clear_calls();
    press();
    EXPECT_EQ(t.shell.calls(), std::vector<std::string>{"find_webview_window main"});
}

TEST_F(TrayHandlers, MenuItems) {
    // "show" shows the window where it last was, even when it is already up, with a new keep-visible period.
    t.shell.add_window("main", FakeWindow{.visible = true, .position = PhysicalPosition{5, 5}});
    // Showing at T0 + 10 sets the keep-visible deadline to T0 + 710, a 700 ms period.
    t.clock.advance(10);
    menu("show");
    EXPECT_TRUE(visible());
    EXPECT_EQ(t.shell.window("main").position, (PhysicalPosition{5, 5}));
    EXPECT_EQ(t.app.values().KEEP_VISIBLE_UNTIL_MS, T0 + 710);
    EXPECT_EQ(shown_events(), 1u);

    // Ids must match exactly. A different case, a trailing space, the empty id and "exit" neither
    // show nor exit.
    for (const char* id : {"Show", "show ", "", "exit"}) {
        menu(id);
    }
    EXPECT_EQ(shown_events(), 1u);
    EXPECT_FALSE(t.shell.exit_code());

    // Only "quit" sets an exit code, and it is 0.
    menu("quit");
    EXPECT_EQ(t.shell.exit_code(), 0);
}

} // namespace
} // namespace brindle
