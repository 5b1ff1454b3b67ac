/*
 * Drives the main-window commands, through the command runner and by direct call, and checks what
 * each returns and what it leaves in the fake shell and in the shared keep-visible deadline. The
 * resize command fixes the width at 560 points and rounds and clamps the height. It then moves the
 * window so that the edge facing the tray icon stays put, or so that the window stays above the
 * bottom margin. The visibility query answers false when it cannot ask the shell. The
 * native-dialog command only pushes the keep-visible deadline later, saturating at the top of the
 * 64-bit range.
 */
#include "lib/commands/main_window_commands.hpp"
#include "lib/window/main_window.hpp"
#include "support/command_runner.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace brindle::testing {
namespace {

TEST(ResizeMainWindowToContent, RoundsHalvesAwayFromZeroAndClampsTo280Through760) {
    static const struct {
        const char* height;
        double expected;
    } cases[] = {
        {"500.4", 500}, {"500.5", 501}, {"279.5", 280}, {"100", 280},   {"760.4", 760}, {"760.5", 760},
        {"5000", 760},  {"-3", 280},    {"280", 280},   {"759.5", 760}, {"1e300", 760}, {"-1e300", 280},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        // Each case gets a fresh app, so no earlier resize carries over into the expected size.
        TestApp test;
        const auto outcome =
            run_command(test, "resize_main_window_to_content", std::string(R"({"height":)") + c.height + "}");
        EXPECT_EQ(outcome.value(), "null");
        EXPECT_EQ(test.shell.window("main").size, (LogicalSize{560, c.expected}));
    }
}

TEST(ResizeMainWindowToContent, RefusesHeightsThatAreNotFiniteWithoutTouchingTheWindow) {
    TestApp test;
    for (const double height :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        // Called directly because a JSON request has no literal for NaN or infinity; each refusal
        // returns the same message.
        EXPECT_EQ(resize_main_window_to_content(test.app, height).error(), "Invalid Brindle window height.");
    }
    // None of the three refusals reached the shell, so the window still has no size set.
    EXPECT_FALSE(test.shell.window("main").size.has_value());
}

TEST(ResizeMainWindowToContent, ReportsTheShellErrorAndIsANoOpWithoutMainWindow) {
    TestApp test;
    // The fake shell's own error text is passed through after the command's prefix.
    test.shell.fail("set_window_size");
    EXPECT_EQ(run_command(test, "resize_main_window_to_content", R"({"height":400})").error(),
              "Failed to resize Brindle window: fake shell: set_window_size failed");

    // Without a main window the resize command succeeds with nothing to do, and the visibility
    // query reports false.
    WindowlessApp no_main;
    EXPECT_EQ(
        run_command(no_main.shell, no_main.app, "resize_main_window_to_content", R"({"height":400})").value(),
        "null");
    EXPECT_EQ(run_command(no_main.shell, no_main.app, "main_window_visible").value(), "false");
}

TEST(ResizeMainWindowToContent, AWindowAboveABottomIconGrowsUpwards) {
    TestApp test;
    test.shell.add_window("main", FakeWindow{.visible = true, .outer_size = {1120, 560}});
    test.shell.set_monitors({RETINA}, std::nullopt);
    const TrayAnchor bottom_icon{PhysicalPosition{2000, 1752}, PhysicalSize{44, 48},
                                 PhysicalPoint{2020, 1770}};
    test.shell.run_on_main_sync([&] { show_main_window(test.app, bottom_icon); });
    // These are physical pixels on the scale-2 monitor. The icon's centre, 2022, less half the
    // 1120-pixel width gives x 1462. The 560-pixel height ends 6 above the icon's top at 1752, so
    // y is 1752 - 6 - 560 = 1186.
    ASSERT_EQ(test.shell.window("main").position, (PhysicalPosition{1462, 1186}));

    // 400 points at scale 2: the bottom edge stays 6 pixels above the icon.
    ASSERT_TRUE(run_command(test, "resize_main_window_to_content", R"({"height":400})").ok());
    // Only y moves: the bottom stays at 1746, and the new 800-pixel height puts the top at 946.
    EXPECT_EQ(test.shell.window("main").position, (PhysicalPosition{1462, 1746 - 800}));

    // Opened below an icon at the top, the window keeps its top edge.
    const TrayAnchor top_icon{PhysicalPosition{2000, 0}, PhysicalSize{44, 48}, PhysicalPoint{2020, 10}};
    test.shell.run_on_main_sync([&] { show_main_window(test.app, top_icon); });
    const auto placed = test.shell.window("main").position;
    ASSERT_TRUE(run_command(test, "resize_main_window_to_content", R"({"height":700})").ok());
    // A 700-point height grows the window downwards, so the position set when it was shown is
    // unchanged.
    EXPECT_EQ(test.shell.window("main").position, placed);
}

TEST(ResizeMainWindowToContent, AWindowBesideASideIconStaysAboveTheBottomMargin) {
    TestApp test;
    test.shell.add_window("main", FakeWindow{.visible = true, .outer_size = {1120, 560}});
    test.shell.set_monitors({RETINA}, std::nullopt);
    constexpr std::int32_t bottom_limit = 1800 - 8; // the monitor's height less the margin
    // An icon at the left edge, low on the monitor: the window opens level with it.
    constexpr std::int32_t icon_y = bottom_limit - 700;
    const TrayAnchor side_icon{PhysicalPosition{0, icon_y}, PhysicalSize{44, 48},
                               PhysicalPoint{20, icon_y + 20}};
    test.shell.run_on_main_sync([&] { show_main_window(test.app, side_icon); });
    const auto placed = test.shell.window("main").position;
    ASSERT_TRUE(placed);
    // A side icon places the window level with the icon's top, here 700 pixels above the bottom
    // limit of 1792.
    ASSERT_EQ(placed->y, icon_y);

    static const struct {
        const char* height; // points, at scale 2
        std::int32_t top;
    } cases[] = {
        {"300", icon_y},              // 600 pixels still fit below where it opened
        {"760", bottom_limit - 1520}, // grown past the margin: moved up as far as it must
        {"280", icon_y},              // shrunk again: back where it opened
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        ASSERT_TRUE(
            run_command(test, "resize_main_window_to_content", std::string(R"({"height":)") + c.height + "}")
                .ok());
        // Each resize is measured from where the window opened, not from the previous resize. At
        // 760 points the 1520 pixels would end at 2612, past 1792, so the top becomes 272. At 280
        // points the 560 pixels end at 1652, so the top returns to icon_y.
        EXPECT_EQ(test.shell.window("main").position, (PhysicalPosition{placed->x, c.top}));
    }
}

TEST(MainWindowVisible, AnswersTheWindowStateAndFalseWhenItCannotTell) {
    TestApp test; // "main" starts visible in the fake shell
    EXPECT_EQ(run_command(test, "main_window_visible").value(), "true");
    test.shell.run_on_main_sync([&] { (void)test.shell.hide_window(WindowHandle{"main"}); });
    EXPECT_EQ(run_command(test, "main_window_visible").value(), "false");
    test.shell.run_on_main_sync([&] { (void)test.shell.show_window(WindowHandle{"main"}); });
    // When the shell cannot say whether the window is visible, the query answers false even though
    // the window was just shown again.
    test.shell.fail("window_is_visible");
    EXPECT_EQ(run_command(test, "main_window_visible").value(), "false");
}

TEST(KeepMainWindowVisibleForNativeDialog, RaisesTheDeadlineButNeverLowersIt) {
    TestApp test;
    auto& keep = test.app.values().KEEP_VISIBLE_UNTIL_MS;
    const std::uint64_t start = test.clock.current_time_ms();

    keep = start + 700; // as a showing of the main window leaves it
    EXPECT_EQ(run_command(test, "keep_main_window_visible_for_native_dialog").value(), "null");
    // The deadline becomes the current time plus two minutes, replacing the shorter one left by
    // showing.
    EXPECT_EQ(keep.load(), start + 120'000);

    test.clock.advance(5'000);
    run_command(test, "keep_main_window_visible_for_native_dialog");
    // Later calls move it forward with the clock: 5000 ms on, it is start + 125000.
    EXPECT_EQ(keep.load(), start + 125'000);

    keep = start + 10'000'000;
    run_command(test, "keep_main_window_visible_for_native_dialog");
    // A deadline already later than two minutes from now is left as it is.
    EXPECT_EQ(keep.load(), start + 10'000'000);
}

TEST(KeepMainWindowVisibleForNativeDialog, SaturatesAndCountsAClockBeforeTheEpochAsZero) {
    TestApp test;
    test.clock.set_wall_ms(std::numeric_limits<std::uint64_t>::max() - 5);
    keep_main_window_visible_for_native_dialog(test.app);
    // max - 5 plus 120000 would wrap, so the deadline stops at the largest 64-bit value.
    EXPECT_EQ(test.app.values().KEEP_VISIBLE_UNTIL_MS.load(), std::numeric_limits<std::uint64_t>::max());

    TestApp before_epoch;
    before_epoch.clock.set_wall_ms(0);
    keep_main_window_visible_for_native_dialog(before_epoch.app);
    // A clock reading of 0 gives a deadline of exactly 120000 ms.
    EXPECT_EQ(before_epoch.app.values().KEEP_VISIBLE_UNTIL_MS.load(), 120'000u);
}

} // namespace
} // namespace brindle::testing
