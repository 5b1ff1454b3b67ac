// The compiled-in configuration: identity, every setting of both windows, the capability and the update
// channel.

#include "shell/gtk/app_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace brindle::gtk {
namespace {

// Built once for the whole file, so every test checks the same configuration.
const AppConfig config = make_app_config("Brindle.App");

TEST(AppConfig, IdentityIsFormedFromTheWebsiteHost) {
    EXPECT_EQ(config.identity.product_name, "Brindle");
    EXPECT_EQ(config.identity.version, "0.1.5");
    EXPECT_EQ(config.identity.bundle_identifier, "app.brindle.brindle");
    EXPECT_EQ(config.identity.description,
              "Quickly cycle through recent text and image clipboard entries and "
              "paste them into the focused application.");
    EXPECT_EQ(
        config.identity.bundle_icons,
        (std::vector<std::string>{"32x32.png", "128x128.png", "128x128@2x.png", "icon.icns", "icon.ico"}));
}

// Every setting of the window table, one row per setting, so a change to any of them shows here.
TEST(AppConfig, WindowsCarryEverySettingOfTheTable) {
    // These ASSERTs stop the test before indexing or the label checks can go wrong, and they fix
    // the order as main, then overlay.
    ASSERT_EQ(config.windows.size(), 2U);
    const WindowConfig& main = config.windows[0];
    const WindowConfig& overlay = config.windows[1];
    ASSERT_EQ(main.label, "main");
    ASSERT_EQ(overlay.label, "overlay");

    // A pointer to a bool member lets one loop check every flag of WindowConfig. Each row gives
    // its expected value for main and for overlay.
    struct Row {
        const char* setting;
        bool WindowConfig::*field;
        bool main;
        bool overlay;
    };
    const Row rows[] = {
        {"created at start", &WindowConfig::create_at_start, true, true},
        {"visible", &WindowConfig::visible, true, false},
        {"focused", &WindowConfig::focused, true, false},
        {"focusable", &WindowConfig::focusable, true, false},
        {"resizable", &WindowConfig::resizable, false, false},
        {"maximizable", &WindowConfig::maximizable, true, true},
        {"minimizable", &WindowConfig::minimizable, true, true},
        {"closable", &WindowConfig::closable, true, true},
        {"decorations", &WindowConfig::decorations, false, false},
        {"transparent", &WindowConfig::transparent, false, true},
        {"shadow", &WindowConfig::shadow, true, false},
        {"always on top", &WindowConfig::always_on_top, false, true},
        {"visible on all workspaces", &WindowConfig::visible_on_all_workspaces, false, true},
        {"skip taskbar", &WindowConfig::skip_taskbar, false, true},
        {"drag and drop", &WindowConfig::drag_drop, true, false},
        {"link previews", &WindowConfig::link_previews, true, true},
        {"centred", &WindowConfig::centred, false, false},
        {"full screen", &WindowConfig::fullscreen, false, false},
        {"maximized", &WindowConfig::maximized, false, false},
        {"always on bottom", &WindowConfig::always_on_bottom, false, false},
        {"content protected", &WindowConfig::content_protected, false, false},
        {"hidden title", &WindowConfig::hidden_title, false, false},
        {"accept first mouse", &WindowConfig::accept_first_mouse, false, false},
        {"incognito", &WindowConfig::incognito, false, false},
        {"zoom hot keys", &WindowConfig::zoom_hotkeys, false, false},
        {"browser extensions", &WindowConfig::browser_extensions, false, false},
        {"HTTPS scheme", &WindowConfig::https_scheme, false, false},
        {"JavaScript disabled", &WindowConfig::javascript_disabled, false, false},
        {"input accessory view disabled", &WindowConfig::input_accessory_view_disabled, false, false},
    };
    for (const Row& row : rows) {
        // The message names the window and the setting, so a failure points to its row.
        EXPECT_EQ(main.*row.field, row.main) << "main: " << row.setting;
        EXPECT_EQ(overlay.*row.field, row.overlay) << "overlay: " << row.setting;
    }

    // Relative page paths. The next test checks how they become full start URLs.
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(overlay.url, "index.html?overlay=1");
    EXPECT_EQ(main.title, "Brindle");
    EXPECT_EQ(overlay.title, "Brindle");
    EXPECT_EQ(main.size, (LogicalSize{560, 360}));
    EXPECT_EQ(overlay.size, (LogicalSize{320, 204}));
    EXPECT_EQ(main.min_size, (LogicalSize{520, 280}));
    // Optional sizes are checked as absent, not as zero.
    EXPECT_FALSE(overlay.min_size.has_value());
    EXPECT_FALSE(main.max_size.has_value());
    EXPECT_FALSE(overlay.max_size.has_value());
}

TEST(AppConfig, WindowsLoadTheEmbeddedPage) {
    ASSERT_TRUE(config.page_source.dev_server_origin.empty()) << "the tests are built without the dev server";
    EXPECT_EQ(window_start_url(config, *find_window_config(config, "main")), "brindle://app/index.html");
    EXPECT_EQ(window_start_url(config, *find_window_config(config, "overlay")),
              "brindle://app/index.html?overlay=1");
    // An unknown label gives nullptr, which is why only known labels are dereferenced above.
    EXPECT_EQ(find_window_config(config, "settings"), nullptr);
    // Pins the value of the build constant.
    EXPECT_EQ(DEV_SERVER_PORT, 1431);
}

TEST(AppConfig, CapabilityGrantsTheCommandsAndPluginCallsOfTheTable) {
    // The capability names exactly these two windows, in this order.
    EXPECT_EQ(config.capability.windows, (std::vector<std::string>{"main", "overlay"}));
    struct Case {
        const char* command;
        bool allowed;
    };
    // The refused cases show that matching is exact. A trailing space, a different case, the empty
    // string, an empty plug-in command and unlisted commands of listed plug-ins are all refused.
    const Case cases[] = {
        {"get_snapshot", true},
        {"trigger_cycle", true},
        {"reset_cycle", true},
        {"clear_history", true},
        {"remove_history_item", true},
        {"main_window_visible", true},
        {"set_global_shortcuts", true},
        {"clear_global_shortcuts", true},
        {"set_update_available", true},
        {"set_image_history_enabled", true},
        {"set_confirm_paste_enabled", true},
        {"open_external_url", true},
        {"open_accessibility_settings", true},
        {"open_input_monitoring_settings", true},
        {"request_accessibility_permission", true},
        {"resize_main_window_to_content", true},
        {"keep_main_window_visible_for_native_dialog", true},
        {"plugin:dialog|message", true},
        {"plugin:dialog|ask", true},
        {"plugin:dialog|open", true},
        {"plugin:dialog|save", true},
        {"plugin:process|exit", true},
        {"plugin:process|restart", true},
        {"plugin:updater|check", true},
        {"plugin:updater|download", true},
        {"plugin:updater|install", true},
        {"plugin:updater|download_and_install", true},
        // The global-shortcut plug-in's own interface is not the page's.
        {"plugin:global-shortcut|register", false},
        {"plugin:global-shortcut|unregister_all", false},
        {"plugin:global-shortcut|is_registered", false},
        {"plugin:dialog|confirm_everything", false},
        {"plugin:process|kill", false},
        {"plugin:updater|", false},
        {"get_snapshot ", false},
        {"GET_SNAPSHOT", false},
        {"", false},
        {"eval", false},
    };
    for (const Case& c : cases) {
        // Both windows must get the same answer for every command.
        EXPECT_EQ(capability_allows(config.capability, "main", c.command), c.allowed) << c.command;
        EXPECT_EQ(capability_allows(config.capability, "overlay", c.command), c.allowed) << c.command;
    }
    // No window outside the capability gets anything.
    EXPECT_FALSE(capability_allows(config.capability, "settings", "get_snapshot"));
}

TEST(AppConfig, UpdateChannelUsesTheWebsiteAndAMinisignKey) {
    EXPECT_EQ(config.update_channel.endpoints,
              (std::vector<std::string>{"https://brindle.app/apps/brindle/downloads/latest.json"}));
    const std::string& key = config.update_channel.public_key;
    // Pins the key's length in characters.
    ASSERT_EQ(key.size(), 152U);
    // Every character must come from the Base64 alphabet, padding '=' included.
    EXPECT_TRUE(std::ranges::all_of(key, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '/' || c == '=';
    }));
    // "untrusted comment: minisign public key " in Base64, as a minisign public-key file begins.
    EXPECT_TRUE(key.starts_with("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkg"));
}

} // namespace
} // namespace brindle::gtk
