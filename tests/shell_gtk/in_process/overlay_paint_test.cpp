// The overlay on screen: transparent where its page is, when a compositor blends windows, and an opaque
// white window without one (never the black of unblended transparent pixels). The program runs this
// test once on a desktop with xcompmgr (BRINDLE_TEST_COMPOSITED=1) and once without (=0).

// GoogleTest comes before Xlib, whose None macro would clash with it.
#include <gtest/gtest.h>

#include "in_process/test_shell.hpp"
#include "support/wait.hpp"
#include "support/x11_inspect.hpp"

#include <cstdlib>
#include <string>

namespace brindle::testing {
namespace {

bool near(Screenshot::Pixel p, int r, int g, int b) {
    return std::abs(p.r - r) < 24 && std::abs(p.g - g) < 24 && std::abs(p.b - b) < 24;
}

TEST(OverlayPaint, TransparentWhenCompositedOpaqueWithout) {
    const char* expectation = std::getenv("BRINDLE_TEST_COMPOSITED");
    ASSERT_NE(expectation, nullptr) << "set BRINDLE_TEST_COMPOSITED to 1 or 0";
    const bool composited = std::string(expectation) == "1";
    const char* shots = std::getenv("BRINDLE_TEST_SCREENSHOTS");
    const std::string path = std::string(shots != nullptr ? shots : ".") + "/overlay-" +
                             (composited ? "composited" : "opaque") + ".png";

    X11Inspector x;
    Shell& shell = TestShell::get().shell();
    // A magenta desktop behind everything.
    const Window backdrop = x.create_window(0, 0, 1920, 1080, 0xff00ff, /*desktop_type=*/true);
    ASSERT_TRUE(wait_until([&] { return x.viewable(backdrop); }));

    const WindowHandle overlay{"overlay"};
    ASSERT_TRUE(shell.set_window_size(overlay, LogicalSize{360, 110}));
    ASSERT_TRUE(shell.set_window_always_on_top(overlay, true));
    ASSERT_TRUE(shell.set_window_position(overlay, PhysicalPosition{200, 300}));
    ASSERT_TRUE(shell.show_window(overlay));

    // The page's blue square sits at the overlay's top left; the rest of the page is transparent.
    std::optional<Screenshot> shot;
    const bool painted = wait_until(
        [&] {
            shot = take_screenshot(path);
            return shot && near(shot->at(210, 310), 0, 0, 255);
        },
        std::chrono::seconds(15));
    ASSERT_TRUE(painted) << "the overlay's page never showed; screenshot at " << path;
    const Screenshot::Pixel clear = shot->at(200 + 300, 300 + 80);
    if (composited) {
        EXPECT_TRUE(near(clear, 255, 0, 255))
            << "expected the magenta desktop through the overlay, got " << clear.r << "," << clear.g << ","
            << clear.b << " (" << path << ")";
    } else {
        EXPECT_TRUE(near(clear, 255, 255, 255)) << "expected an opaque white overlay, got " << clear.r << ","
                                                << clear.g << "," << clear.b << " (" << path << ")";
    }
    // Outside the overlay the desktop shows either way.
    EXPECT_TRUE(near(shot->at(200 + 400, 300 + 80), 255, 0, 255));

    ASSERT_TRUE(shell.hide_window(overlay));
    x.destroy_window(backdrop);
}

} // namespace
} // namespace brindle::testing
