#pragma once
// The raw facts appended to a keystroke that could not be sent: whether the X display offers synthetic
// input (XTest, what Accessibility trust stands for on Linux), whether the accessibility bus that the
// caret is read from runs, and which executable is running, so that the user can tell what is missing.

#include "lib/base/app.hpp"

#include <string>
#include <string_view>

namespace brindle {

// The six lines of the diagnostics for `operation`; never fails, every item has its fallback.
std::string build_accessibility_diagnostics(const AppHandle& app, std::string_view operation);

} // namespace brindle
