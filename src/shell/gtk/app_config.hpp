#pragma once
// The compiled-in configuration of the desktop shell: the application's identity, the two windows, the
// capability that lets the page call commands, the self-update channel and where the page comes from.
// The shell reads it when the application is built and creates the windows from it when the event loop is
// ready. Nothing here touches GTK, so it can be built and checked without a display.

#include "shell/geometry.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::gtk {

// The URI scheme the embedded page is served from, and the host of its one origin.
inline constexpr std::string_view PAGE_SCHEME = "brindle";
inline constexpr std::string_view PAGE_HOST = "app";
// The port of the page's development server (`vite`), loaded instead of the embedded page in a
// development build.
inline constexpr int DEV_SERVER_PORT = 1431;

struct Identity {
    std::string product_name;
    std::string version;
    std::string bundle_identifier;
    std::string description;
    std::string minimum_system_version;
    // The bundle icons, file names in the folder `icons`.
    std::vector<std::string> bundle_icons;
};

// One window of the configuration. Sizes are logical points. Every setting the configuration leaves at
// the shell's default (theme, title-bar style, background throttling, user agent, background colour,
// overflow prevention) has no field; developer tools are on only in a development build.
struct WindowConfig {
    std::string label{};
    std::string url{}; // relative to the page's origin
    std::string title{};
    LogicalSize size{};
    std::optional<LogicalSize> min_size{};
    std::optional<LogicalSize> max_size{};
    bool create_at_start = true;
    bool visible = true;
    bool focused = true;
    bool focusable = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool drag_drop = true;
    bool link_previews = true;
    bool centred = false;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_bottom = false;
    bool content_protected = false;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    bool incognito = false;
    bool zoom_hotkeys = false;
    bool browser_extensions = false;
    bool https_scheme = false;
    bool javascript_disabled = false;
    bool input_accessory_view_disabled = false;
};

// One named permission of the capability and the page commands it lets through.
struct Permission {
    std::string name;
    std::vector<std::string> commands;
};

// The one capability: the windows it applies to and what their pages may call.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<Permission> permissions;
};

struct UpdateChannel {
    std::vector<std::string> endpoints;
    // A minisign public key file (its comment line and its key line), Base64-encoded.
    std::string public_key;
};

// Where the windows load the page from.
struct PageSource {
    // Empty: the embedded page on Brindle's own scheme. Otherwise the development server's origin.
    std::string dev_server_origin;
};

struct AppConfig {
    Identity identity;
    std::vector<WindowConfig> windows;
    Capability capability;
    UpdateChannel update_channel;
    PageSource page_source;
};

// The origin of the embedded page: "brindle://app".
std::string page_origin();

// The configuration, with the product's web site on `website_host` (lower case). A development build
// (BRINDLE_DEV_SERVER) loads the page from the development server on DEV_SERVER_PORT.
AppConfig make_app_config(std::string_view website_host);

// The window labelled `label`, or null.
const WindowConfig* find_window_config(const AppConfig& config, std::string_view label);

// The absolute address a window loads: the page origin (or the development server) and its URL.
std::string window_start_url(const AppConfig& config, const WindowConfig& window);

// Whether the capability lets a page in the window `window_label` call `command` (a core command name or
// "plugin:<name>|<command>").
bool capability_allows(const Capability& capability, std::string_view window_label, std::string_view command);

} // namespace brindle::gtk
