#pragma once
// The commands that send the user out of the application: to the desktop's Accessibility or Input
// Monitoring settings, to the system's own Accessibility prompt, or to a page of the product's web site.
// The permission commands hide the main window first, so the settings or prompt are not covered by it. A
// web address goes to the process runner as one argument, never through a shell.

#include "lib/base/app.hpp"
#include "lib/base/permissions.hpp"
#include "lib/history/snapshot.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace brindle {

inline constexpr const char* ACCESSIBILITY_PROMPT_STATUS = "Accessibility permission prompt shown.";

inline constexpr std::string_view OPEN_SETTINGS_FAILED_PREFIX = "Failed to open the desktop settings: ";
inline constexpr std::string_view NO_SETTINGS_TEXT = "no settings program is available";

// Hides the main window, asks for Accessibility trust with the system's prompt, and opens the desktop's
// Accessibility settings. Fails with OPEN_SETTINGS_FAILED_PREFIX and the platform's text when they cannot
// be opened.
std::expected<void, std::string> open_accessibility_settings(const AppHandle& app);

// Hides the main window and opens the settings for Input Monitoring; asks for no permission itself.
std::expected<void, std::string> open_input_monitoring_settings(const AppHandle& app);

// Hides the main window, asks for Accessibility trust with the system's prompt and reports the outcome in
// the status.
Snapshot request_accessibility_permission(const AppHandle& app);

// Opens an https address on the product's web site in the default browser. Fails with
// "Unsupported URL: " and the url as received for any other address, and with "Failed to open URL: " and
// the system's text when `open` cannot be started.
std::expected<void, std::string> open_external_url(const AppHandle& app, std::string_view url);

} // namespace brindle
