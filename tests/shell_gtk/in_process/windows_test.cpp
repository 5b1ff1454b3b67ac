// Both windows as the window manager sees them, and the window operations the core asks for.

// GoogleTest comes before Xlib, whose None macro would clash with it.
#include <gtest/gtest.h>

#include "in_process/test_shell.hpp"
#include "support/wait.hpp"
#include "support/x11_inspect.hpp"

#include <X11/extensions/shape.h>

#include <algorithm>

namespace brindle::testing {
namespace {

// Linear search for one atom name among those read from a window property.
bool has(const std::vector<std::string>& list, const std::string& value) {
    return std::ranges::find(list, value) != list.end();
}

const WindowHandle MAIN{"main"};
const WindowHandle OVERLAY{"overlay"};

TEST(Windows, BothFollowTheConfiguration) {
    X11Inspector x;
    // Both windows are read straight from the X server through the inspector, not through the
    // shell.
    const auto main = x.brindle_window("main");
    const auto overlay = x.brindle_window("overlay");
    ASSERT_TRUE(main && overlay);

    EXPECT_EQ(x.text(*main, "_NET_WM_NAME"), "Brindle");
    EXPECT_EQ(x.atoms(*main, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
    EXPECT_EQ(x.motif_decorations(*main), 0U) << "undecorated";
    EXPECT_EQ(x.accepts_input(*main), true);
    // Not resizable: the window manager is told one fixed size, the configured one.
    const auto main_hints = x.normal_hints(*main);
    ASSERT_TRUE(main_hints);
    // Equal minimum and maximum on both axes is how a fixed 560x360 size reaches the window
    // manager.
    EXPECT_EQ(main_hints->min_width, 560);
    EXPECT_EQ(main_hints->min_height, 360);
    EXPECT_EQ(main_hints->max_width, 560);
    EXPECT_EQ(main_hints->max_height, 360);

    EXPECT_EQ(x.text(*overlay, "_NET_WM_NAME"), "Brindle");
    EXPECT_EQ(x.atoms(*overlay, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_UTILITY"});
    EXPECT_EQ(x.motif_decorations(*overlay), 0U);

    // Created visible (the test's setup hook leaves it so) and hidden.
    EXPECT_TRUE(x.viewable(*main));
    EXPECT_FALSE(x.viewable(*overlay));
    // The shell's own visibility answer is checked against what X reports.
    EXPECT_EQ(TestShell::get().shell().window_is_visible(MAIN), true);
    EXPECT_EQ(TestShell::get().shell().window_is_visible(OVERLAY), false);
}

TEST(Windows, OverlayShowsAboveOnEveryDesktopWithoutTakingTheFocus) {
    X11Inspector x;
    Shell& shell = TestShell::get().shell();
    // A separate focused window lets the test detect it if showing the overlay takes the focus
    // away.
    const Window target = x.create_window(700, 500, 300, 200, 0x808080);
    ASSERT_TRUE(wait_until([&] { return x.viewable(target); }));
    x.focus(target);
    ASSERT_TRUE(wait_until([&] { return x.focused_window() == target; }));

    // Every property is set while the overlay is hidden; the checks below read what the window
    // manager made of them.
    ASSERT_TRUE(shell.set_window_size(OVERLAY, LogicalSize{360, 72}));
    ASSERT_TRUE(shell.set_window_always_on_top(OVERLAY, true));
    ASSERT_TRUE(shell.set_window_visible_on_all_workspaces(OVERLAY, true));
    ASSERT_TRUE(shell.set_window_focusable(OVERLAY, false));
    ASSERT_TRUE(shell.set_window_position(OVERLAY, PhysicalPosition{100, 200}));
    ASSERT_TRUE(shell.show_window(OVERLAY));
    const Window overlay = *x.brindle_window("overlay");
    ASSERT_TRUE(wait_until([&] { return x.viewable(overlay); }));
    Geometry g;
    // Polled, because the window manager applies changes asynchronously; g is kept outside the
    // lambda so a failure prints the last geometry seen.
    EXPECT_TRUE(wait_until([&] {
        g = x.geometry(overlay);
        return g.x == 100 && g.y == 200 && g.width == 360 && g.height == 72;
    })) << g.x
        << "," << g.y << " " << g.width << "x" << g.height;
    std::vector<std::string> states;
    EXPECT_TRUE(wait_until([&] {
        states = x.atoms(overlay, "_NET_WM_STATE");
        return has(states, "_NET_WM_STATE_ABOVE") && has(states, "_NET_WM_STATE_SKIP_TASKBAR") &&
               has(states, "_NET_WM_STATE_SKIP_PAGER");
    })) << ::testing::PrintToString(states);
    // On every desktop: openbox keeps that in _NET_WM_DESKTOP rather than in a sticky state.
    EXPECT_EQ(x.cardinal(overlay, "_NET_WM_DESKTOP"), 0xFFFFFFFFUL);
    EXPECT_EQ(x.accepts_input(overlay), false) << "the overlay never takes the keyboard focus";
    // Not resizable: the window manager is told the one size it has.
    const auto hints = x.normal_hints(overlay);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->min_width, 360);
    EXPECT_EQ(hints->max_width, 360);
    EXPECT_EQ(hints->max_height, 72);
    // A lost focus cannot be waited for as a condition, so a fixed pause gives the window manager
    // time to move it if it would.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(x.focused_window(), target) << "showing the overlay moved the keyboard focus";
    EXPECT_EQ(shell.window_is_visible(OVERLAY), true);

    // Click-through is an empty input shape; the overlay takes clicks otherwise.
    auto input_rectangles = [&] {
        int count = 0;
        int ordering = 0;
        // Only the count matters: zero rectangles in the input shape means clicks pass through.
        XRectangle* rectangles = XShapeGetRectangles(x.display(), overlay, ShapeInput, &count, &ordering);
        if (rectangles != nullptr) {
            XFree(rectangles);
        }
        return count;
    };
    ASSERT_TRUE(shell.set_window_ignore_cursor_events(OVERLAY, true));
    EXPECT_TRUE(wait_until([&] { return input_rectangles() == 0; }));
    // Turned back off so the overlay again takes clicks for the tests that follow.
    ASSERT_TRUE(shell.set_window_ignore_cursor_events(OVERLAY, false));
    EXPECT_TRUE(wait_until([&] { return input_rectangles() > 0; }));

    // Hiding restores the state the other tests start from.
    ASSERT_TRUE(shell.hide_window(OVERLAY));
    EXPECT_TRUE(wait_until([&] { return !x.viewable(overlay); }));
    EXPECT_EQ(shell.window_is_visible(OVERLAY), false);
    x.destroy_window(target);
}

TEST(Windows, MainWindowSizesMovesAndReportsItsMonitor) {
    X11Inspector x;
    Shell& shell = TestShell::get().shell();
    const Window main = *x.brindle_window("main");
    ASSERT_TRUE(shell.show_window(MAIN));
    ASSERT_TRUE(shell.set_window_size(MAIN, LogicalSize{560, 500}));
    ASSERT_TRUE(shell.set_window_position(MAIN, PhysicalPosition{40, 60}));
    Geometry g;
    EXPECT_TRUE(wait_until([&] {
        g = x.geometry(main);
        return g.x == 40 && g.y == 60 && g.width == 560 && g.height == 500;
    })) << g.x
        << "," << g.y << " " << g.width << "x" << g.height;
    EXPECT_TRUE(wait_until([&] {
        // At scale 1.0 the physical outer size equals the logical 560x500 asked for.
        const auto size = shell.window_outer_size(MAIN);
        return size && *size == PhysicalSize{560, 500};
    }));

    // Never below the configured minimum height of 280.
    ASSERT_TRUE(shell.set_window_size(MAIN, LogicalSize{560, 100}));
    // Asking for 100 gives 280: a height below the minimum is raised, not refused, while a
    // negative one is refused outright.
    EXPECT_TRUE(wait_until([&] { return x.geometry(main).height == 280; })) << x.geometry(main).height;
    EXPECT_FALSE(shell.set_window_size(MAIN, LogicalSize{560, -1}));

    // The private desktop has one 1920x1080 screen at scale 1.0, so the available, current and
    // primary monitors all equal it.
    const Monitor screen{{0, 0}, {1920, 1080}, 1.0};
    EXPECT_EQ(shell.window_available_monitors(MAIN).value(), std::vector<Monitor>{screen});
    EXPECT_EQ(shell.window_current_monitor(MAIN).value(), std::optional<Monitor>(screen));
    EXPECT_EQ(shell.window_primary_monitor(MAIN).value(), std::optional<Monitor>(screen));

    const auto view = shell.window_native_view(MAIN);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->kind, NativeView::Kind::X11Window);
    // On X11 the native handle is the X window id itself.
    EXPECT_EQ(view->handle, main);

    // An unknown label finds no window and cannot be shown.
    EXPECT_FALSE(shell.find_webview_window("settings"));
    EXPECT_FALSE(shell.show_window(WindowHandle{"settings"}));
}

TEST(Windows, FocusAndCloseRequestsReachTheHandler) {
    X11Inspector x;
    TestShell& t = TestShell::get();
    Shell& shell = t.shell();
    const Window main = *x.brindle_window("main");
    ASSERT_TRUE(shell.show_window(MAIN));
    ASSERT_TRUE(wait_until([&] { return x.viewable(main); }));
    t.clear_records();

    // Counts focus events on "main" in one direction only: gained when true, lost when false.
    auto focus_events = [&](bool gained) {
        const auto events = t.window_events();
        return std::ranges::count_if(events, [&](const WindowEvent& e) {
            return e.label == "main" && e.kind == WindowEvent::Kind::Focused && e.focused == gained;
        });
    };
    const Window other = x.create_window(900, 600, 200, 100, 0x404040);
    ASSERT_TRUE(wait_until([&] { return x.viewable(other); }));
    x.focus(other);
    ASSERT_TRUE(wait_until([&] { return x.focused_window() == other; }));
    // Cleared again after the other window took the focus, so focus changes from that step are not
    // counted.
    t.clear_records();
    ASSERT_TRUE(shell.set_window_focus(MAIN));
    EXPECT_TRUE(wait_until([&] { return focus_events(true) > 0; }));
    x.focus(other);
    EXPECT_TRUE(wait_until([&] { return focus_events(false) > 0; }));

    // The handler refuses the close of "main", so the window stays.
    x.request_close(main);
    EXPECT_TRUE(wait_until([&] {
        const auto events = t.window_events();
        return std::ranges::any_of(events, [](const WindowEvent& e) {
            return e.label == "main" && e.kind == WindowEvent::Kind::CloseRequested;
        });
    }));
    // A close that was not prevented would have had time to take effect within this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(shell.find_webview_window("main"));
    EXPECT_TRUE(x.viewable(main));
    // A refusal outside the handler's turn has nothing to refuse.
    EXPECT_FALSE(shell.prevent_window_close(
        WindowEvent{.label = "main", .kind = WindowEvent::Kind::CloseRequested, .close_request = 1}));
    // The extra window is destroyed so it cannot steal focus in later tests.
    x.destroy_window(other);
}

} // namespace
} // namespace brindle::testing
