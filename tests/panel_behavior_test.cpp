#include "lib/panel_behavior.hpp"
#include "support/test_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brindle {
namespace {

using ::testing::ElementsAre;
using testing::FakeNativeWindowState;
using testing::FakeWindow;
using ::testing::IsEmpty;

struct PanelBehavior : ::testing::Test {
    // Puts "main" over a native window and returns its view.
    NativeView native_main(FakeNativeWindowState state = {}) {
        const NativeView view = t.native_window.add_window(state);
        t.shell.add_window("main", FakeWindow{.native_view = view});
        return view;
    }

    testing::TestApp t;
    const WindowHandle main{"main"};
};

TEST_F(PanelBehavior, FirstCallInstallsMethodThenAppliesSettingsInOrder) {
    const NativeView view = native_main();
    apply_panel_behavior(t.app, main);

    EXPECT_THAT(
        t.native_window.calls(),
        ElementsAre("window_of_view 1", "class_of_window 1", "class_add_method 100 _isNonactivatingPanel c@:",
                    "responds_to_set_prevents_activation 1", "set_prevents_activation 1 true",
                    "set_collection_behavior 1 329", "set_hides_on_deactivate 1 false", "set_level 1 3"));
    const auto window = t.native_window.window(view);
    EXPECT_TRUE(window.prevents_activation);
    EXPECT_EQ(window.collection_behavior, 329u);
    EXPECT_FALSE(window.hides_on_deactivate);
    EXPECT_EQ(window.level, 3);
    const auto method = t.native_window.added_method(100, "_isNonactivatingPanel");
    ASSERT_TRUE(method.has_value());
    EXPECT_TRUE((*method)());
}

TEST_F(PanelBehavior, LaterCallsReapplyEverythingButTheClassMethod) {
    native_main();
    apply_panel_behavior(t.app, main);
    // A second window of another class, shown later, does not get the method either: the guard is spent.
    const NativeView overlay_view = t.native_window.add_window({.class_id = 200});
    t.shell.add_window("overlay", FakeWindow{.native_view = overlay_view});
    t.native_window.clear_calls();

    apply_panel_behavior(t.app, main);
    apply_panel_behavior(t.app, WindowHandle{"overlay"});

    EXPECT_THAT(t.native_window.calls(),
                ElementsAre("window_of_view 1", "responds_to_set_prevents_activation 1",
                            "set_prevents_activation 1 true", "set_collection_behavior 1 329",
                            "set_hides_on_deactivate 1 false", "set_level 1 3", "window_of_view 2",
                            "responds_to_set_prevents_activation 2", "set_prevents_activation 2 true",
                            "set_collection_behavior 2 329", "set_hides_on_deactivate 2 false",
                            "set_level 2 3"));
    EXPECT_FALSE(t.native_window.added_method(200, "_isNonactivatingPanel"));
}

TEST_F(PanelBehavior, WindowWithoutPreventsActivationGetsTheRest) {
    const NativeView view = native_main({.responds_to_prevents_activation = false});
    apply_panel_behavior(t.app, main);

    const auto window = t.native_window.window(view);
    EXPECT_FALSE(window.prevents_activation);
    EXPECT_EQ(window.collection_behavior, 329u);
    EXPECT_FALSE(window.hides_on_deactivate);
    EXPECT_EQ(window.level, 3);
}

TEST_F(PanelBehavior, ClassThatImplementsTheMethodKeepsItAndTheGuardIsSpent) {
    native_main();
    t.native_window.implement_in_class(100, "_isNonactivatingPanel");
    apply_panel_behavior(t.app, main);
    apply_panel_behavior(t.app, main);

    EXPECT_FALSE(t.native_window.added_method(100, "_isNonactivatingPanel"));
    const auto calls = t.native_window.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "class_of_window 1"), 1);
}

TEST_F(PanelBehavior, WindowWithoutClassSpendsTheGuard) {
    const NativeView view = native_main({.class_id = std::nullopt});
    apply_panel_behavior(t.app, main);
    apply_panel_behavior(t.app, main);

    const auto calls = t.native_window.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "class_of_window 1"), 1);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("class_add"); }),
              0);
    EXPECT_EQ(t.native_window.window(view).level, 3);
}

TEST_F(PanelBehavior, ForeignOrMissingViewsAreLeftAlone) {
    // A view of another kind, a failing native-view query, and no native window layer at all.
    t.shell.add_window("main", FakeWindow{.native_view = {NativeView::Kind::Other, 1}});
    apply_panel_behavior(t.app, main);

    t.shell.add_window("overlay", FakeWindow{.native_view = t.native_window.add_window()});
    t.shell.fail("window_native_view");
    apply_panel_behavior(t.app, WindowHandle{"overlay"});
    EXPECT_THAT(t.native_window.calls(), IsEmpty());

    testing::FakeShell shell;
    shell.add_window("main", FakeWindow{.native_view = {NativeView::Kind::X11Window, 1}});
    testing::ManualClock clock;
    const AppHandle bare(shell, Platform{}, clock);
    apply_panel_behavior(bare, main);
    EXPECT_THAT(t.native_window.calls(), IsEmpty());
}

TEST(PanelBehaviorDeathTest, ViewInNoWindowEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::TestApp t;
            t.shell.add_window("main", FakeWindow{.native_view = t.native_window.add_view_without_window()});
            apply_panel_behavior(t.app, WindowHandle{"main"});
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "native view that lies in no window");
}

} // namespace
} // namespace brindle
