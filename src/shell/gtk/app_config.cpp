#include "shell/gtk/app_config.hpp"

#include "platform/ascii_text.hpp"
#include "shell/updater/update_channel.hpp"

#include <algorithm>

namespace brindle::gtk {

namespace {

// The seventeen commands of the core, as the page calls them.
constexpr std::string_view CORE_COMMANDS[] = {
    "get_snapshot",
    "trigger_cycle",
    "reset_cycle",
    "clear_history",
    "remove_history_item",
    "main_window_visible",
    "set_global_shortcuts",
    "clear_global_shortcuts",
    "set_update_available",
    "set_image_history_enabled",
    "set_confirm_paste_enabled",
    "open_external_url",
    "open_accessibility_settings",
    "open_input_monitoring_settings",
    "request_accessibility_permission",
    "resize_main_window_to_content",
    "keep_main_window_visible_for_native_dialog",
};

std::string reverse_domain(std::string_view host) {
    std::vector<std::string_view> labels;
    while (!host.empty()) {
        const auto dot = host.find('.');
        labels.push_back(host.substr(0, dot));
        host = dot == std::string_view::npos ? std::string_view{} : host.substr(dot + 1);
    }
    // Appended piece by piece: g++ 12 misreads a concatenated temporary here as overlapping copies.
    std::string out;
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        if (!out.empty()) {
            out += '.';
        }
        out.append(*it);
    }
    return out;
}

Identity identity(std::string_view website_host) {
    Identity id;
    id.product_name = "Brindle";
    id.version = "0.1.5";
    id.bundle_identifier = reverse_domain(website_host) + ".brindle";
    id.description = "Quickly cycle through recent text and image clipboard entries and paste them into the "
                     "focused application.";
    // What this shell needs of the system in place of a minimum macOS version.
    id.minimum_system_version = "X11 with GTK 3.24 and WebKitGTK 2.40 (API 4.1)";
    id.bundle_icons = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.icns", "icon.ico"};
    return id;
}

std::vector<WindowConfig> windows() {
    WindowConfig main{
        .label = "main",
        .url = "index.html",
        .title = "Brindle",
        .size = {560, 360},
        .min_size = LogicalSize{520, 280},
        .visible = true,
        .focused = true,
        .focusable = true,
        .resizable = false,
        .decorations = false,
        .transparent = false,
        .shadow = true,
        .always_on_top = false,
        .visible_on_all_workspaces = false,
        .skip_taskbar = false,
        .drag_drop = true,
    };
    WindowConfig overlay{
        .label = "overlay",
        .url = "index.html?overlay=1",
        .title = "Brindle",
        .size = {320, 204},
        .visible = false,
        .focused = false,
        .focusable = false,
        .resizable = false,
        .decorations = false,
        .transparent = true,
        .shadow = false,
        .always_on_top = true,
        .visible_on_all_workspaces = true,
        .skip_taskbar = true,
        .drag_drop = false,
    };
    return {main, overlay};
}

Capability capability() {
    Capability cap;
    cap.identifier = "default";
    cap.windows = {"main", "overlay"};
    cap.permissions.push_back({"brindle:commands", {std::begin(CORE_COMMANDS), std::end(CORE_COMMANDS)}});
    // The shell's default core operations. Events reach the page as DOM events and the page queries
    // nothing else of the shell, so this shell has no core operation the page could call.
    cap.permissions.push_back({"core:default", {}});
    // The message permission covers both message dialogs: the plain one and the question that
    // `confirm` turns into.
    cap.permissions.push_back({"dialog:allow-message", {"plugin:dialog|message", "plugin:dialog|ask"}});
    cap.permissions.push_back({"dialog:allow-open", {"plugin:dialog|open"}});
    cap.permissions.push_back({"dialog:allow-save", {"plugin:dialog|save"}});
    cap.permissions.push_back({"process:allow-exit", {"plugin:process|exit"}});
    cap.permissions.push_back({"process:allow-restart", {"plugin:process|restart"}});
    cap.permissions.push_back({"updater:allow-check", {"plugin:updater|check"}});
    cap.permissions.push_back({"updater:allow-download", {"plugin:updater|download"}});
    cap.permissions.push_back({"updater:allow-install", {"plugin:updater|install"}});
    cap.permissions.push_back(
        {"updater:allow-download-and-install", {"plugin:updater|download_and_install"}});
    // Nothing of the global-shortcut plug-in: the page registers shortcuts only through
    // `set_global_shortcuts`.
    return cap;
}

} // namespace

std::string page_origin() {
    return std::string(PAGE_SCHEME) + "://" + std::string(PAGE_HOST);
}

AppConfig make_app_config(std::string_view website_host) {
    const std::string host = ascii_lower(website_host);
    AppConfig config;
    config.identity = identity(host);
    config.windows = windows();
    config.capability = capability();
    config.update_channel.endpoints = {"https://" + host + "/apps/brindle/downloads/latest.json"};
    // The one key that signs the published update archives, kept with the self-update plug-in.
    config.update_channel.public_key = std::string(updater::UPDATE_PUBLIC_KEY);
#ifdef BRINDLE_DEV_SERVER
    config.page_source.dev_server_origin = "http://localhost:" + std::to_string(DEV_SERVER_PORT);
#endif
    return config;
}

const WindowConfig* find_window_config(const AppConfig& config, std::string_view label) {
    const auto it = std::ranges::find(config.windows, label, &WindowConfig::label);
    return it == config.windows.end() ? nullptr : &*it;
}

std::string window_start_url(const AppConfig& config, const WindowConfig& window) {
    const std::string origin =
        config.page_source.dev_server_origin.empty() ? page_origin() : config.page_source.dev_server_origin;
    return origin + "/" + window.url;
}

bool capability_allows(const Capability& capability, std::string_view window_label,
                       std::string_view command) {
    if (std::ranges::find(capability.windows, window_label) == capability.windows.end()) {
        return false;
    }
    return std::ranges::any_of(capability.permissions, [&](const Permission& permission) {
        return std::ranges::find(permission.commands, command) != permission.commands.end();
    });
}

} // namespace brindle::gtk
