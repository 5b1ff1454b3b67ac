/*
 * Checks how update_tray_status turns a TrayState into the tray's image, title and tooltip, and
 * the order of the shell calls it makes. Each table row builds a fresh TestApp and tray icon, so
 * one row's calls never reach another. icon_bytes maps the local Icon enum to the three embedded
 * icon images. The tests decode these through the shell to compare pixels. The other tests cover
 * the images' size and distinctness, a missing tray icon and a failed decode.
 */
#include "lib/window/tray_status.hpp"

#include "support/test_app.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using testing::TestApp;

enum class Icon { Normal, Update, Attention };

// Icon::Attention breaks out of the switch into the final return, so every path returns a value.
std::span<const unsigned char> icon_bytes(Icon icon) {
    switch (icon) {
    case Icon::Normal:
        return normal_tray_icon();
    case Icon::Update:
        return update_tray_icon();
    case Icon::Attention:
        break;
    }
    return attention_tray_icon();
}

// update_tray_status finds the icon only under TRAY_ICON_ID; without it, only the lookup happens.
void build_icon(TestApp& t) {
    TrayIconConfig config;
    config.id = std::string(TRAY_ICON_ID);
    ASSERT_TRUE(t.shell.build_tray_icon(std::move(config)));
}

TEST(TrayStatus, ChoosesTooltipImageAndTitleFromTheSnapshot) {
    static const struct {
        bool accessibility;
        bool watcher_ready;
        bool input_monitoring;
        bool update;
        std::size_t clips;
        const char* tooltip;
        Icon icon;
        std::optional<std::string> title;
    } cases[] = {
        {true, true, true, false, 0, "Brindle - 0 saved clips", Icon::Normal, "0"},
        {true, true, true, false, 1, "Brindle - 1 saved clips", Icon::Normal, "1"},
        {true, true, true, true, 20, "Brindle - Update available \u00B7 20 saved clips", Icon::Update, "20"},
        {true, true, false, true, 3, "Brindle - Input Monitoring permission needed", Icon::Attention,
         std::nullopt},
        {true, false, true, false, 3, "Brindle - Input Monitoring permission needed", Icon::Attention,
         std::nullopt},
        {false, true, true, true, 3, "Brindle - Accessibility permission needed", Icon::Attention,
         std::nullopt},
        {false, false, true, false, 0, "Brindle - Accessibility and Input Monitoring permissions needed",
         Icon::Attention, std::nullopt},
        {false, false, false, false, 0, "Brindle - Accessibility and Input Monitoring permissions needed",
         Icon::Attention, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tooltip);
        TestApp t;
        build_icon(t);
        t.shell.clear_calls();
        // The watcher and Input Monitoring flags reach the tray only joined as one flag. So rows
        // with either one false give the same Input Monitoring text. Missing Accessibility
        // outranks that text. Any missing permission drops the title to nullopt and picks the
        // attention image, even when an update is available, as the fourth row shows.
        const TrayState state{.accessibility_trusted = c.accessibility,
                              .enhanced_cycle_enabled = c.watcher_ready && c.input_monitoring,
                              .update_available = c.update,
                              .saved_clips = c.clips};
        update_tray_status(t.app, state); // off the main thread: each setter waits for it

        const auto tray = t.shell.tray();
        EXPECT_EQ(tray.tooltip, c.tooltip);
        EXPECT_EQ(tray.title, c.title);
        // Images are compared as decoded RGBA pixels; the distinctness test below is what makes
        // this comparison tell the three apart.
        const auto bytes = icon_bytes(c.icon);
        auto expected = t.shell.image_from_bytes(bytes.data(), bytes.size());
        ASSERT_TRUE(tray.image && expected);
        EXPECT_EQ(tray.image->rgba, expected->rgba);

        // Image, then title, then tooltip.
        auto calls = t.shell.calls();
        // Decode calls are dropped so that only tray calls are counted. calls[0] is left
        // unchecked; DoesNothingWithoutTheIcon shows the lookup comes first.
        std::erase_if(calls, [](const std::string& call) { return call == "image_from_bytes"; });
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[1], "set_tray_icon varrow-main");
        EXPECT_EQ(calls[2].rfind("set_tray_title varrow-main", 0), 0u);
        EXPECT_EQ(calls[3], std::string("set_tray_tooltip varrow-main ") + c.tooltip);
    }
}

// Pins all three images as 32 by 32 and pairwise different in pixels. Without this, the table test
// could not tell which image was set.
TEST(TrayStatus, TheThreeImagesAreDistinct32By32Pictures) {
    TestApp t;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (Icon icon : {Icon::Normal, Icon::Update, Icon::Attention}) {
        const auto bytes = icon_bytes(icon);
        auto image = t.shell.image_from_bytes(bytes.data(), bytes.size());
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, 32u);
        EXPECT_EQ(image->height, 32u);
        pictures.push_back(image->rgba);
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[0], pictures[2]);
    EXPECT_NE(pictures[1], pictures[2]);
}

// Without build_icon the lookup is the only call; no image, title or tooltip setter runs.
TEST(TrayStatus, DoesNothingWithoutTheIcon) {
    TestApp t;
    t.shell.clear_calls();
    update_tray_status(t.app, TrayState{.accessibility_trusted = true});
    EXPECT_EQ(t.shell.calls(), (std::vector<std::string>{"find_tray_icon varrow-main"}));
}

// The decode failure skips only the image. With both permissions and no clips, the title is "0"
// and the tooltip is the zero-clip text.
TEST(TrayStatus, AFailedDecodeLeavesTheImageButStillSetsTitleAndTooltip) {
    TestApp t;
    build_icon(t);
    t.shell.fail("image_from_bytes");
    update_tray_status(t.app, TrayState{.accessibility_trusted = true, .enhanced_cycle_enabled = true});
    const auto tray = t.shell.tray();
    EXPECT_FALSE(tray.image);
    EXPECT_EQ(tray.title, "0");
    EXPECT_EQ(tray.tooltip, "Brindle - 0 saved clips");
}

} // namespace
} // namespace brindle
