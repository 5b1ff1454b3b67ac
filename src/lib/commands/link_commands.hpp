#pragma once
// The commands that send the user out of the application: to the desktop's Accessibility or Input
// Monitoring settings, to the desktop's assistive-technology switch, or to a page of the product's web
// site. The permission commands hide the main window once they have done their work, so the settings are
// not covered by it; when they fail it stays up, so the user sees why. A
// web address goes to the process runner as one argument, never through a shell.

#include "lib/base/app.hpp"
#include "lib/base/permissions.hpp"
#include "lib/history/snapshot.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace brindle {

inline constexpr const char* ASSISTIVE_TECHNOLOGIES_ON_STATUS =
    "Assistive technologies are switched on: browsers now show Brindle where their text caret is.";
inline constexpr const char* ASSISTIVE_TECHNOLOGIES_FAILED_STATUS =
    "Brindle could not switch on assistive technologies.";
inline constexpr std::string_view ASSISTIVE_TECHNOLOGIES_FAILED_PREFIX =
    "Brindle could not switch on assistive technologies: ";

inline constexpr std::string_view OPEN_SETTINGS_FAILED_PREFIX = "Failed to open the desktop settings: ";
inline constexpr std::string_view NO_SETTINGS_TEXT = "no settings program is available";

// Asks for Accessibility trust with the system's prompt, opens the desktop's Accessibility settings and
// then hides the main window. Fails with OPEN_SETTINGS_FAILED_PREFIX and the platform's text when they
// cannot be opened, with the main window left up so the user sees why.
std::expected<void, std::string> open_accessibility_settings(const AppHandle& app);

// Opens the settings for Input Monitoring and then hides the main window, which stays up when they cannot
// be opened; asks for no permission itself.
std::expected<void, std::string> open_input_monitoring_settings(const AppHandle& app);

// Switches on the desktop's assistive technologies, which make every application (browsers among them)
// show its text fields and caret, and says in the status what it did. On success the main window hides,
// with the reason in `last_error` when synthetic input is still missing; on failure it stays up with the
// reason in `last_error`.
Snapshot request_accessibility_permission(const AppHandle& app);

// Opens an https address on the product's web site in the default browser. Fails with
// "Unsupported URL: " and the url as received for any other address, and with "Failed to open URL: " and
// the system's text when `open` cannot be started.
std::expected<void, std::string> open_external_url(const AppHandle& app, std::string_view url);

} // namespace brindle
