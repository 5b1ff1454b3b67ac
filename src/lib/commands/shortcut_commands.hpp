#pragma once
// The page chooses the global shortcuts that start a paste cycle and hands them over here:
// `set_global_shortcuts` replaces the registered set, `clear_global_shortcuts` removes it. Shortcuts are
// registered only while Accessibility and Input Monitoring are granted and the keyboard watcher runs,
// since a press could neither be followed nor pasted otherwise. Neither command touches the state record.

#include "lib/base/app.hpp"
#include "shell/command_error.hpp"

#include <expected>
#include <string>
#include <vector>

namespace brindle {

inline constexpr const char* SHORTCUT_PERMISSIONS_TEXT =
    "Enable Accessibility and Input Monitoring to activate shortcuts.";
inline constexpr const char* NO_SHORTCUT_TEXT = "Brindle needs at least one global shortcut.";

// Registers the shortcut texts (trimmed; blank and repeated texts skipped) in place of the registered
// ones. A text that does not parse changes nothing and fails with the code `invalid_shortcut`.
std::expected<void, CommandError> set_global_shortcuts(const AppHandle& app,
                                                       const std::vector<std::string>& shortcuts);

// Unregisters every shortcut.
std::expected<void, std::string> clear_global_shortcuts(const AppHandle& app);

} // namespace brindle
