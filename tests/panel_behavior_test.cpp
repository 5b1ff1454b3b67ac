/*
 * Checks that apply_panel_behavior makes a window's native view a floating panel through the fake
 * native window layer on every call, and that it leaves alone a view of another kind, a failing
 * view query and an app with no native window layer. A view lying in no window ends the process
 * with a message naming the window, on both the panel path and native_window_of.
 */
#include "lib/window/panel_behavior.hpp"
#include "support/test_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brindle {
namespace {

using ::testing::ElementsAre;
using testing::FakeWindow;
using ::testing::IsEmpty;

// A TestApp and a handle to the window named main; each test adds the windows it needs.
struct PanelBehavior : ::testing::Test {
    testing::TestApp t;
    const WindowHandle main{"main"};
};

TEST_F(PanelBehavior, EveryCallMakesTheWindowAFloatingPanelAgain) {
    const NativeView view = t.native_window.add_window();
    t.shell.add_window("main", FakeWindow{.native_view = view});
    const NativeView overlay_view = t.native_window.add_window();
    t.shell.add_window("overlay", FakeWindow{.native_view = overlay_view});

    // Every call repeats the work: the native layer numbers windows in the order added, so main is
    // 1 and is made a panel twice, and overlay is 2.
    apply_panel_behavior(t.app, main);
    apply_panel_behavior(t.app, main);
    apply_panel_behavior(t.app, WindowHandle{"overlay"});

    EXPECT_THAT(t.native_window.calls(),
                ElementsAre("make_floating_panel 1", "make_floating_panel 1", "make_floating_panel 2"));
    EXPECT_EQ(t.native_window.window(view).made_floating_panel, 2);
    EXPECT_EQ(t.native_window.window(overlay_view).made_floating_panel, 1);
}

TEST_F(PanelBehavior, ForeignOrMissingViewsAreLeftAlone) {
    // A view of another kind reaches the platform, which changes nothing.
    const NativeView native = t.native_window.add_window();
    // A view of kind Other with the same handle still reaches the native layer, yet that window's
    // count stays 0.
    t.shell.add_window("main", FakeWindow{.native_view = {NativeView::Kind::Other, native.handle}});
    apply_panel_behavior(t.app, main);
    EXPECT_THAT(t.native_window.calls(), ElementsAre("make_floating_panel 1"));
    EXPECT_EQ(t.native_window.window(native).made_floating_panel, 0);

    // A failing native-view query never reaches the platform.
    t.native_window.clear_calls();
    t.shell.add_window("overlay", FakeWindow{.native_view = t.native_window.add_window()});
    t.shell.fail("window_native_view");
    apply_panel_behavior(t.app, WindowHandle{"overlay"});
    EXPECT_THAT(t.native_window.calls(), IsEmpty());

    // Nor does anything happen without a native window layer at all.
    testing::FakeShell shell;
    shell.add_window("main", FakeWindow{.native_view = {NativeView::Kind::X11Window, 1}});
    testing::ManualClock clock;
    // Platform{} gives the app no native window layer, so the X11 view is never resolved and t's
    // layer sees no call.
    const AppHandle bare(shell, Platform{}, clock);
    apply_panel_behavior(bare, main);
    EXPECT_EQ(native_window_of(bare, main), std::nullopt);
    EXPECT_THAT(t.native_window.calls(), IsEmpty());
}

TEST(PanelBehaviorDeathTest, ViewInNoWindowEndsTheProcess) {
    // The threadsafe style re-runs the test binary for each death check, the style gtest advises
    // when threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both ways of reaching the window: the panel call and the lookup for placement.
    EXPECT_EXIT(
        {
            testing::TestApp t;
            t.shell.add_window("main", FakeWindow{.native_view = t.native_window.add_view_without_window()});
            apply_panel_behavior(t.app, WindowHandle{"main"});
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "Brindle window main has a native view that lies in no window.");
    // native_window_of fails the same way for the overlay window.
    EXPECT_EXIT(
        {
            testing::TestApp t;
            t.shell.add_window("overlay",
                               FakeWindow{.native_view = t.native_window.add_view_without_window()});
            (void)native_window_of(t.app, WindowHandle{"overlay"});
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "Brindle window overlay has a native view that lies in no window.");
}

} // namespace
} // namespace brindle
