#pragma once
// The one rule that decides whether Brindle may capture the clipboard, paste, or register its shortcuts:
// it needs Accessibility (to post keystrokes and read the caret), Input Monitoring, and a running
// keyboard watcher (to follow the shortcut's modifiers). Every such decision reads the three the same way
// and refuses with the same text.

#include "lib/base/app.hpp"

#include <optional>
#include <string>

namespace brindle {

inline constexpr const char* ACCESSIBILITY_REQUIRED_TEXT = "Enable Accessibility to use Brindle.";
inline constexpr const char* INPUT_MONITORING_REQUIRED_TEXT = "Enable Input Monitoring and restart Brindle.";
inline constexpr const char* BOTH_PERMISSIONS_REQUIRED_TEXT =
    "Enable Accessibility and Input Monitoring to use Brindle.";
inline constexpr const char* ACCESSIBILITY_ACTIVE_STATUS = "Accessibility permission is active.";
// The caret is read over the desktop's accessibility bus; without it only the overlay's place changes.
inline constexpr const char* CARET_UNAVAILABLE_STATUS =
    "Brindle cannot find the text caret: the desktop's accessibility bus is not running. Copying and "
    "pasting go on, and the overlay shows in the middle of the screen.";
inline constexpr const char* CARET_AVAILABLE_STATUS = "Brindle finds the text caret again.";

struct Permissions {
    bool accessibility_trusted = false;
    bool keyboard_watcher_ready = false;
    bool input_monitoring_trusted = false;
};

// Asks the platform whether the process is trusted for Accessibility (every time, never cached), then
// reads KEYBOARD_WATCHER_READY and INPUT_MONITORING_TRUSTED.
Permissions read_permissions(const AppHandle& app);

// The text that says what is missing, or nothing when all three are in place. A keyboard watcher that is
// not ready needs a restart after Input Monitoring was granted, so it is reported as Input Monitoring.
std::optional<std::string> permission_refusal(const Permissions& permissions);

// With the lock held by the caller: once the process is trusted, an error that speaks of Accessibility
// is stale and goes, and the status says the permission is active.
void clear_stale_accessibility_error(const AppHandle& app, StateRecord& state);

} // namespace brindle
