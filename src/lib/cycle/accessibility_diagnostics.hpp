#pragma once
// The raw facts appended to a keystroke that Accessibility blocked: whether the process is trusted, and
// which executable, application bundle and bundle identifier the system sees, so that the user can tell
// which entry of the permission list is the running Brindle. Linux has no application bundles, so there
// the bundle lines give their fallback texts.

#include "lib/base/app.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brindle {

// The seven lines of the diagnostics for `operation`; never fails, every item has its fallback.
std::string build_accessibility_diagnostics(const AppHandle& app, std::string_view operation);

// The application bundle (a folder named "<name>.app") the running executable lies in, or nothing.
std::optional<std::string> find_app_bundle(const AppHandle& app);

} // namespace brindle
