/*
 * Tests how Brindle's main window is shown, hidden and placed, and how it reacts to focus changes,
 * against a fake shell, a fake native window layer and fake screens. Most checks compare the
 * shell's recorded calls and the process values the code shares. Showing records the focused
 * window, makes the window a floating panel on all workspaces, places it, shows and raises it,
 * emits the shown event and opens a 700 ms keep-visible period. Focus loss hides the window only
 * after that period, and a close request is turned into a hide. With an AppKit view on the main
 * thread, placement uses the native screens in points; otherwise it uses the shell's monitors in
 * physical pixels, as it also does when no screen can be chosen.
 */
#include "lib/window/main_window.hpp"
#include "support/sample_history.hpp"
#include "support/test_app.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brindle {
namespace {

using testing::RETINA;

using ::testing::ElementsAre;
using testing::FakeNativeWindowState;
using testing::FakeWindow;
using ::testing::IsEmpty;

// The fake clock's starting wall time, as the expectations below show: showing sets the deadline
// to T0 + 700.
constexpr std::uint64_t T0 = 1'700'000'000'000;

// Keeps, in order, the shell's recorded calls whose text begins with prefix, so one kind of call
// can be counted among all the others.
std::vector<std::string> calls_starting(testing::FakeShell& shell, std::string_view prefix) {
    std::vector<std::string> out;
    for (auto& call : shell.calls()) {
        if (call.starts_with(prefix)) {
            out.push_back(call);
        }
    }
    return out;
}

TrayAnchor physical_anchor(PhysicalPosition icon, PhysicalSize size, PhysicalPoint click) {
    return TrayAnchor{icon, size, click};
}

struct MainWindow : ::testing::Test {
    // Every window event the fake shell delivers goes to the code under test, so the focus and
    // close tests only need to deliver events.
    MainWindow() {
        t.shell.set_window_event_handler(
            [this](const WindowEvent& e) { handle_main_window_event(t.app, e); });
    }

    // "main" over a native window.
    NativeView native_main(FakeNativeWindowState state = {}) {
        // Registers the native window first, so that its view can back the shell's "main" window;
        // tests use the returned view to read its placement.
        const NativeView view = t.native_window.add_window(state);
        t.shell.add_window("main", FakeWindow{.native_view = view});
        return view;
    }
    void show(std::optional<TrayAnchor> anchor = std::nullopt) {
        // Runs on the shell's main thread, since native placement happens only there.
        t.shell.run_on_main_sync([&] { show_main_window(t.app, anchor); });
    }
    // Delivers a focus change for "main", unless a test names another window.
    void focus(bool gained, std::string label = "main") {
        t.shell.deliver_window_event(
            WindowEvent{.label = std::move(label), .kind = WindowEvent::Kind::Focused, .focused = gained});
    }
    bool visible() { return t.shell.window("main").visible; }

    testing::TestApp t;
};

TEST_F(MainWindow, ShowingRunsItsStepsInOrder) {
    t.native_window.native_kind = NativeView::Kind::AppKitView;
    native_main();
    t.screens.set({Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}}}, std::nullopt, {700, 890});
    t.shell.clear_calls();
    // The mouse is at x 700 on a 1440-point screen whose visible area ends at 875, under the menu
    // bar. So x = 700 - 560 / 2 = 420, and the top sits 6 below the visible top, at 869.
    show(physical_anchor({0, 0}, {0, 0}, {0, 0}));

    const std::vector<std::string> expected = {"find_webview_window main",
                                               "native focused_window",
                                               "window_native_view main",
                                               "native make_floating_panel 1",
                                               "set_window_always_on_top main true",
                                               "set_window_visible_on_all_workspaces main true",
                                               "window_native_view main",
                                               "window_native_view main",
                                               "native window_of_view 1",
                                               "native frame 1",
                                               "native set_frame_top_left_point 1 420,869",
                                               "show_window main",
                                               "window_native_view main",
                                               "native make_floating_panel 1",
                                               "window_native_view main",
                                               "native window_of_view 1",
                                               "native order_front_regardless 1",
                                               "emit_app_event brindle://main-window-shown"};
    // The view is made a floating panel both before placement and after showing, and it is raised
    // only after show_window; the shown event comes last.
    EXPECT_EQ(t.shell.calls(), expected);
    EXPECT_EQ(t.shell.events_named("brindle://main-window-shown").at(0).payload, "null");
    // Showing opens a 700 ms keep-visible period from the fake clock's start.
    EXPECT_EQ(t.app.values().KEEP_VISIBLE_UNTIL_MS, T0 + 700);
    EXPECT_TRUE(visible());
}

TEST_F(MainWindow, WithoutMainWindowNothingHappens) {
    t.shell.request_close("overlay");
    // No handler refuses this close, so "main" is gone for good.
    t.shell.set_window_event_handler(nullptr);
    // With no handler the close is not refused, so false means "main" was actually closed.
    ASSERT_FALSE(t.shell.request_close("main"));
    t.app.values().LAST_MAIN_HIDE_MS = 5;
    t.shell.clear_calls();

    show(physical_anchor({0, 0}, {10, 10}, {5, 5}));
    t.shell.run_on_main_sync([&] { hide_main_window(t.app); });

    // Both show and hide stop after the failed lookup of "main".
    EXPECT_THAT(t.shell.calls(), ElementsAre("find_webview_window main", "find_webview_window main"));
    EXPECT_THAT(t.shell.events(), IsEmpty());
    // Neither the keep-visible deadline nor the hide time set beforehand is touched.
    EXPECT_EQ(t.app.values().KEEP_VISIBLE_UNTIL_MS, 0u);
    EXPECT_EQ(t.app.values().LAST_MAIN_HIDE_MS, 5u);
}

TEST_F(MainWindow, ShowingFromTheMenuKeepsThePositionAndForeignViewsAreNotRaised) {
    t.screens.set({Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}}}, std::nullopt, {700, 890});
    show();
    // Without an anchor the window keeps its position.
    EXPECT_THAT(calls_starting(t.shell, "set_window_position"), IsEmpty());
    // The foreign view goes to the platform's panel call, which leaves it alone; nothing else native runs.
    EXPECT_THAT(calls_starting(t.shell, "native window_of_view"), IsEmpty());
    EXPECT_THAT(calls_starting(t.shell, "native order_front_regardless"), IsEmpty());
    // Both panel calls still run, as in the ordered sequence above.
    EXPECT_EQ(calls_starting(t.shell, "native make_floating_panel").size(), 2u);
    EXPECT_TRUE(visible());
    EXPECT_EQ(t.shell.events_named("brindle://main-window-shown").size(), 1u);
}

TEST_F(MainWindow, FailedShellRequestsAreDropped) {
    for (const char* op : {"set_window_always_on_top", "set_window_visible_on_all_workspaces",
                           "set_window_position", "show_window", "emit_app_event"}) {
        t.shell.fail(op);
    }
    show(physical_anchor({0, 0}, {10, 10}, {5, 5}));
    // Each failing shell request is skipped and the later steps still run: the deadline is set,
    // and the event emission is attempted once.
    EXPECT_EQ(t.app.values().KEEP_VISIBLE_UNTIL_MS, T0 + 700);
    EXPECT_EQ(calls_starting(t.shell, "emit_app_event").size(), 1u);
}

// --- native placement --------------------------------------------------------------------------------

struct NativeCase {
    const char* name;
    std::vector<Screen> screens;
    std::optional<Screen> main_screen;
    ScreenPoint mouse;
    ScreenRect frame;
    std::optional<ScreenPoint> top_left; // none: the shell's monitors place the window
};

// Each screen is given as its whole frame and its visible frame, in points with y growing upwards;
// here the visible area stops 25 points below the top, under the menu bar.
const Screen LAPTOP{{0, 0, 1440, 900}, {0, 0, 1440, 875}};
const Screen NO_MENU_BAR{{0, 0, 1440, 900}, {0, 0, 1440, 900}};
const Screen RIGHT{{1440, -200, 1920, 1080}, {1440, -200, 1920, 1080}};
// A visible top only one point below the frame's top is treated as no menu bar.
const Screen ONE_POINT_GAP{{0, 0, 1440, 900}, {0, 0, 1440, 899}};
const ScreenRect WINDOW{0, 0, 560, 320};

// Worked values for the cases below. With no menu bar the top is 900 - 28 = 872. A window 880 tall
// is raised until its bottom is 8 above the visible bottom, so its top is 0 + 8 + 880 = 888. A
// window 1000 tall, taller than the area, gets its top at 900 - 6 = 894. Keeping 8 points from the
// right edge makes the largest x 1440 - 8 - 560 = 872. The right screen's visible top is -200 +
// 1080 = 880, which gives y 852.
TEST_F(MainWindow, NativePlacementBelowTheMenuBarAtTheMouse) {
    // clang-format off
    const NativeCase cases[] = {
        {"centred on the mouse",                         {LAPTOP},        {},    {700, 890},   WINDOW,              ScreenPoint{420, 869}},
        {"kept off the right edge",                      {LAPTOP},        {},    {1430, 890},  WINDOW,              ScreenPoint{872, 869}},
        {"kept off the left edge",                       {LAPTOP},        {},    {10, 890},    WINDOW,              ScreenPoint{8, 869}},
        {"no menu bar: 28 below the top",                {NO_MENU_BAR},   {},    {700, 890},   WINDOW,              ScreenPoint{420, 872}},
        {"a gap of one point counts as no menu bar",     {ONE_POINT_GAP}, {},    {700, 890},   WINDOW,              ScreenPoint{420, 872}},
        {"zero height uses 560 x 280",                   {LAPTOP},        {},    {700, 890},   {0, 0, 300, 0},      ScreenPoint{420, 869}},
        {"zero width uses 560 x 280",                    {NO_MENU_BAR},   {},    {700, 890},   {0, 0, 0, 890},      ScreenPoint{420, 872}},
        {"wider than the visible area",                  {LAPTOP},        {},    {700, 890},   {0, 0, 1500, 320},   ScreenPoint{8, 869}},
        {"tall: bottom kept 8 above the visible bottom", {NO_MENU_BAR},   {},    {700, 890},   {0, 0, 560, 880},    ScreenPoint{420, 888}},
        {"taller than the visible area: top at VT - 6",  {NO_MENU_BAR},   {},    {700, 890},   {0, 0, 560, 1000},   ScreenPoint{420, 894}},
        {"the screen under the mouse",                   {LAPTOP, RIGHT}, {},    {2000, 500},  WINDOW,              ScreenPoint{1720, 852}},
        {"a shared edge belongs to the first screen",    {LAPTOP, RIGHT}, {},    {1440, 500},  WINDOW,              ScreenPoint{872, 869}},
        {"outside every screen: the main screen",        {LAPTOP, RIGHT}, RIGHT, {5000, 5000}, WINDOW,              ScreenPoint{2792, 852}},
        {"no screen at all: the monitors",               {},              {},    {700, 890},   WINDOW,              std::nullopt},
        {"outside every screen and no main screen",      {LAPTOP},        {},    {5000, 5000}, WINDOW,              std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestApp app;
        app.native_window.native_kind = NativeView::Kind::AppKitView;
        // The native window's frame supplies the window size used for placement.
        const NativeView view = app.native_window.add_window({.frame = c.frame});
        app.shell.add_window("main", FakeWindow{.native_view = view});
        app.screens.set(c.screens, c.main_screen, c.mouse);
        // The anchor's content plays no part in this placement.
        const TrayAnchor anchor = physical_anchor({1, 2}, {3, 4}, {5, 6});
        app.shell.run_on_main_sync([&] { show_main_window(app.app, anchor); });

        EXPECT_EQ(app.native_window.window(view).top_left, c.top_left);
        // Exactly one path moves the window: either the native top-left point is set, or the shell
        // positions the window.
        EXPECT_EQ(calls_starting(app.shell, "set_window_position").size(), c.top_left ? 0u : 1u);
    }
}

TEST_F(MainWindow, AnX11WindowIsPlacedAtTheIconOnTheMonitors) {
    // An X11 panel may stand at any edge, so the icon's rectangle places the window, not the menu-bar way.
    const NativeView view = native_main();
    t.screens.set({LAPTOP}, std::nullopt, {700, 890});
    t.shell.set_monitors({RETINA}, std::nullopt);
    show(physical_anchor({2000, 1752}, {44, 48}, {2020, 1770}));
    // Without an AppKit view the native top-left point stays unset, and the shell positions the
    // window once.
    EXPECT_FALSE(t.native_window.window(view).top_left);
    EXPECT_EQ(calls_starting(t.shell, "set_window_position").size(), 1u);
}

TEST_F(MainWindow, OffTheMainThreadTheMonitorsPlaceTheWindow) {
    t.native_window.native_kind = NativeView::Kind::AppKitView;
    const NativeView view = native_main();
    t.screens.set({LAPTOP}, std::nullopt, {700, 890});
    // Called directly rather than through run_on_main_sync, so even an AppKit view falls back to
    // the monitors.
    show_main_window(t.app, physical_anchor({0, 0}, {10, 10}, {5, 5}));
    EXPECT_FALSE(t.native_window.window(view).top_left);
    EXPECT_EQ(calls_starting(t.shell, "set_window_position").size(), 1u);
}

// --- monitor placement -------------------------------------------------------------------------------

const Monitor SIDE{{2880, 0}, {1920, 1080}, 1.0};
// This monitor reports a scale of 0.5, which placement raises to 1.
const Monitor SMALL_SCALE{{0, 0}, {1920, 1080}, 0.5};
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct MonitorCase {
    const char* name;
    std::vector<Monitor> available;
    std::optional<Monitor> current;
    std::optional<Monitor> primary;
    TrayAnchor anchor;
    std::vector<const char*> failing;
    std::optional<PhysicalPosition> expected; // none: not moved
};

// These are physical pixels for a 1120 by 640 window. Below a top icon the window goes to x 2022 -
// 560 = 1462 and y 48 + 6 = 54; above a bottom icon to y 1752 - 6 - 640 = 1106; beside a side
// icon, 6 pixels away. Each monitor edge keeps 8 pixels, so the right limit is 2880 - 8 - 1120 =
// 1752.
TEST_F(MainWindow, MonitorPlacementBesideTheIconAwayFromItsPanel) {
    const PhysicalSize ICON{44, 48};
    // Worked values for the remaining cases. A logical icon of 22.25 by 12.25 at scale 2 becomes
    // 44.5 by 24.5, rounded to 45 by 25. So x = 2000 + 22.5 - 560 = 1462.5, which rounds to 1463,
    // and y = 25 + 6 = 31. Without the icon on the chosen monitor, the window goes 28 below the
    // click; with no monitor it is also unclamped, so x = 100.5 - 560 rounds to -460.
    const std::vector<const char*> NO_FAILURE;
    // clang-format off
    const MonitorCase cases[] = {
        {"below the icon's bottom centre", {RETINA}, {}, {},
         physical_anchor({2000, 0}, ICON, {2020.5, 10}), NO_FAILURE, PhysicalPosition{1462, 54}},
        {"a logical icon rectangle at scale 2", {RETINA}, {}, {},
         TrayAnchor{LogicalPosition{1000, 0}, LogicalSize{22, 24}, {2020.5, 10}}, NO_FAILURE, PhysicalPosition{1462, 54}},
        {"logical size and result rounded half away from zero", {RETINA}, {}, {},
         TrayAnchor{LogicalPosition{1000, 0}, LogicalSize{22.25, 12.25}, {2020.5, 10}}, NO_FAILURE, PhysicalPosition{1463, 31}},
        {"kept off the right edge (a top corner belongs to the top panel)", {RETINA}, {}, {},
         physical_anchor({2836, 0}, ICON, {2850, 10}), NO_FAILURE, PhysicalPosition{1752, 54}},
        {"bottom panel: above the icon", {RETINA}, {}, {},
         physical_anchor({2000, 1752}, ICON, {2020, 1770}), NO_FAILURE, PhysicalPosition{1462, 1106}},
        {"bottom corner: above the icon, kept off the right edge", {RETINA}, {}, {},
         physical_anchor({2836, 1752}, ICON, {2850, 1770}), NO_FAILURE, PhysicalPosition{1752, 1106}},
        {"left panel: right of the icon, level with its top", {RETINA}, {}, {},
         physical_anchor({0, 900}, ICON, {20, 920}), NO_FAILURE, PhysicalPosition{50, 900}},
        {"right panel: left of the icon", {RETINA}, {}, {},
         physical_anchor({2836, 900}, ICON, {2850, 920}), NO_FAILURE, PhysicalPosition{1710, 900}},
        {"right panel, icon low down: kept off the bottom", {RETINA}, {}, {},
         physical_anchor({2836, 1700}, ICON, {2850, 1720}), NO_FAILURE, PhysicalPosition{1710, 1152}},
        {"click on a shared edge: the first monitor", {RETINA, SIDE}, {}, {},
         physical_anchor({2860, 0}, {40, 40}, {2880, 10}), NO_FAILURE, PhysicalPosition{1752, 46}},
        {"click outside: the monitor holding the icon, at its own scale", {RETINA, SIDE}, {}, {},
         TrayAnchor{LogicalPosition{3000, 0}, LogicalSize{22, 24}, {-50, -50}}, NO_FAILURE, PhysicalPosition{2888, 30}},
        {"icon off the chosen monitor: below the click", {RETINA}, {}, {},
         physical_anchor({5000, 0}, {40, 40}, {100, 100}), NO_FAILURE, PhysicalPosition{8, 128}},
        {"scale below 1 taken as 1", {SMALL_SCALE}, {}, {},
         TrayAnchor{LogicalPosition{1000, 0}, LogicalSize{20, 20}, {1010, 10}}, NO_FAILURE, PhysicalPosition{450, 26}},
        {"no monitor holds click or icon: the current one", {RETINA}, SIDE, RETINA,
         physical_anchor({3000, 0}, {20, 20}, {3000, 5}), NO_FAILURE, PhysicalPosition{2888, 26}},
        {"failing monitor list: the current one", {RETINA}, SIDE, {},
         physical_anchor({2990, 0}, {20, 20}, {3000, 5}), {"window_available_monitors"}, PhysicalPosition{2888, 26}},
        {"no current monitor: the primary one", {}, {}, SIDE,
         physical_anchor({2990, 0}, {20, 20}, {3000, 5}), NO_FAILURE, PhysicalPosition{2888, 26}},
        {"failing current monitor: the primary one", {}, RETINA, SIDE,
         physical_anchor({2990, 0}, {20, 20}, {3000, 5}), {"window_current_monitor"}, PhysicalPosition{2888, 26}},
        {"no monitor at all: below the click, unclamped", {}, {}, {},
         physical_anchor({0, 0}, {20, 20}, {100.5, -10}), NO_FAILURE, PhysicalPosition{-460, 18}},
        {"every monitor query failing", {RETINA}, RETINA, RETINA,
         physical_anchor({0, 0}, {20, 20}, {100, 100}),
         {"window_available_monitors", "window_current_monitor", "window_primary_monitor"}, PhysicalPosition{-460, 128}},
        {"not a number becomes 0", {}, {}, {},
         physical_anchor({0, 0}, {20, 20}, {NaN, 0}), NO_FAILURE, PhysicalPosition{0, 28}},
        {"saturated to 32 bits", {}, {}, {},
         physical_anchor({0, 0}, {20, 20}, {1e12, -1e12}), NO_FAILURE,
         PhysicalPosition{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}},
        {"unknown window size: not moved", {RETINA}, {}, {},
         physical_anchor({2000, 0}, ICON, {2020, 10}), {"window_outer_size"}, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestApp app;
        // The current monitor comes from the window itself, while the monitor list and the primary
        // monitor come from the shell.
        app.shell.add_window("main", FakeWindow{.outer_size = {1120, 640}, .current_monitor = c.current});
        app.shell.set_monitors(c.available, c.primary);
        // Failing queries make placement fall back from the list to the current monitor, from the
        // current to the primary, and from there to the click alone.
        for (const char* op : c.failing) {
            app.shell.fail(op);
        }
        app.shell.run_on_main_sync([&] { show_main_window(app.app, c.anchor); });
        // An unknown window size leaves the position unset; that is the only case that expects no
        // move.
        EXPECT_EQ(app.shell.window("main").position, c.expected);
    }
}

// --- the window the user was working in --------------------------------------------------------------

TEST_F(MainWindow, ShowingRemembersTheFocusedWindowButNotBrindlesOwn) {
    const NativeView view = native_main();
    constexpr std::uintptr_t EDITOR = 500;
    // Any handle other than the main view counts as the window the user was working in.
    t.native_window.set_focused(EDITOR);
    show();
    // Showing stores the handle of the window that had the focus.
    EXPECT_EQ(t.app.values().FOCUS_BEFORE_MAIN, EDITOR);

    // Shown again from the menu while it has the focus itself: the editor stays the one remembered.
    t.native_window.set_focused(view.handle);
    show();
    EXPECT_EQ(t.app.values().FOCUS_BEFORE_MAIN, EDITOR);

    // No window had the focus: nothing to paste into.
    t.native_window.set_focused(std::nullopt);
    show();
    // With no focused window, the remembered handle is cleared to 0.
    EXPECT_EQ(t.app.values().FOCUS_BEFORE_MAIN, 0u);
}

// --- hide and focus ----------------------------------------------------------------------------------

TEST_F(MainWindow, HideRecordsTheTime) {
    t.clock.advance(42);
    t.shell.run_on_main_sync([&] { hide_main_window(t.app); });
    EXPECT_FALSE(visible());
    // The hide time is the fake clock's reading at the moment of hiding.
    EXPECT_EQ(t.app.values().LAST_MAIN_HIDE_MS, T0 + 42);

    t.shell.fail("hide_window");
    t.clock.advance(1);
    t.shell.run_on_main_sync([&] { hide_main_window(t.app); });
    // The time is recorded even when the hide request fails.
    EXPECT_EQ(t.app.values().LAST_MAIN_HIDE_MS, T0 + 43);
}

TEST_F(MainWindow, FocusLossHidesOnlyAfterTheKeepVisiblePeriod) {
    show();
    t.clock.advance(700);
    focus(false);
    // At exactly the deadline, T0 + 700, focus loss does not hide the window: the period includes
    // its last millisecond.
    EXPECT_TRUE(visible());
    EXPECT_EQ(t.app.values().LAST_MAIN_HIDE_MS, 0u);

    t.clock.advance(1);
    focus(false);
    EXPECT_FALSE(visible());
    // One millisecond later the same event hides the window and records the hide time.
    EXPECT_EQ(t.app.values().LAST_MAIN_HIDE_MS, T0 + 701);
}

TEST_F(MainWindow, GainingFocusEndsTheKeepVisiblePeriod) {
    show();
    t.clock.advance(100);
    focus(true);
    // Gaining focus clears the deadline to 0, so the next focus loss hides at once.
    EXPECT_EQ(t.app.values().KEEP_VISIBLE_UNTIL_MS, 0u);
    focus(false);
    EXPECT_FALSE(visible());
    EXPECT_EQ(t.app.values().LAST_MAIN_HIDE_MS, T0 + 100);
}

TEST_F(MainWindow, ShowingReplacesALongerNativeDialogPeriod) {
    t.app.values().KEEP_VISIBLE_UNTIL_MS = T0 + 120'000;
    show();
    // Showing sets the deadline to now + 700 even over a longer native-dialog deadline, whereas
    // the native-dialog command only raises it.
    EXPECT_EQ(t.app.values().KEEP_VISIBLE_UNTIL_MS, T0 + 700);
    t.clock.advance(701);
    focus(false);
    EXPECT_FALSE(visible());
}

TEST_F(MainWindow, KeepVisibleDeadlineSaturates) {
    t.clock.set_wall_ms(std::numeric_limits<std::uint64_t>::max() - 100);
    show();
    // max - 100 + 700 would wrap, so the deadline stops at the largest 64-bit value.
    EXPECT_EQ(t.app.values().KEEP_VISIBLE_UNTIL_MS, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(MainWindow, FocusLossWithTheClockBeforeTheEpochDoesNothing) {
    // Such a clock reads 0, which lies after no deadline, not even the 0 of "no keep-visible period".
    t.clock.set_wall_ms(0);
    focus(false);
    EXPECT_TRUE(visible());
}

TEST_F(MainWindow, OtherWindowsAndOtherEventsPassUntouched) {
    t.shell.add_window("overlay", FakeWindow{.visible = true});
    focus(false, "overlay");
    t.app.values().KEEP_VISIBLE_UNTIL_MS = 99;
    focus(true, "overlay");
    // A move event for "main" is not a focus change and changes nothing.
    t.shell.deliver_window_event(WindowEvent{.label = "main", .kind = WindowEvent::Kind::Moved});
    EXPECT_TRUE(t.shell.window("overlay").visible);
    EXPECT_TRUE(visible());
    // The overlay's events neither hide it nor touch the deadline.
    EXPECT_EQ(t.app.values().KEEP_VISIBLE_UNTIL_MS, 99u);
    // A close request of another window is not refused: it closes.
    EXPECT_FALSE(t.shell.request_close("overlay"));
}

TEST_F(MainWindow, CloseRequestHidesInsteadWithoutRecordingAHide) {
    // true means the close was refused. The window is hidden instead, without recording a hide
    // time, so LAST_MAIN_HIDE_MS stays 0.
    EXPECT_TRUE(t.shell.request_close("main"));
    EXPECT_FALSE(visible());
    EXPECT_EQ(t.app.values().LAST_MAIN_HIDE_MS, 0u);
    // The refusal goes through the shell's prevent_window_close, for "main" only.
    EXPECT_THAT(calls_starting(t.shell, "prevent_window_close"), ElementsAre("prevent_window_close main"));
}

TEST(MainWindowDeathTest, CloseRequestThatCannotBeRefusedEndsTheProcess) {
    // The threadsafe style re-executes the test in a fresh child process instead of forking the
    // current one with its threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::TestApp t;
            // Delivered outside the shell's close handling: the request is no longer pending.
            t.shell.run_on_main_sync([&] {
                // Refusing a request the shell no longer holds fails, and the handler then exits
                // with EXIT_FAILURE and the message checked below.
                handle_main_window_event(t.app, WindowEvent{.label = "main",
                                                            .kind = WindowEvent::Kind::CloseRequested,
                                                            .close_request = 7});
            });
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "could not keep the main window open");
}

} // namespace
} // namespace brindle
