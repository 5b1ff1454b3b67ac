#pragma once
// The commands that send the user out of the application: to the Accessibility or Input Monitoring pane
// of System Settings, to the system's own Accessibility prompt, or to a page of the product's web site.
// The permission commands hide the main window first, so the pane or prompt is not covered by it. Every
// address goes to the process runner as one argument, never through a shell.

#include "lib/app.hpp"
#include "lib/paste.hpp"
#include "lib/snapshot.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace brindle {

inline constexpr const char* ACCESSIBILITY_PROMPT_STATUS = "Accessibility permission prompt shown.";

inline constexpr std::string_view ACCESSIBILITY_SETTINGS_ADDRESS =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr std::string_view INPUT_MONITORING_SETTINGS_ADDRESS =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";

// Hides the main window, asks for Accessibility trust with the system's prompt, and opens the Accessibility
// pane. Fails with "Failed to open System Settings: " and the system's text when `open` cannot be started.
std::expected<void, std::string> open_accessibility_settings(const AppHandle& app);

// Hides the main window and opens the Input Monitoring pane; asks for no permission itself.
std::expected<void, std::string> open_input_monitoring_settings(const AppHandle& app);

// Hides the main window, asks for Accessibility trust with the system's prompt and reports the outcome in
// the status.
Snapshot request_accessibility_permission(const AppHandle& app);

// Opens an https address on the product's web site in the default browser. Fails with
// "Unsupported URL: " and the url as received for any other address, and with "Failed to open URL: " and
// the system's text when `open` cannot be started.
std::expected<void, std::string> open_external_url(const AppHandle& app, std::string_view url);

} // namespace brindle
