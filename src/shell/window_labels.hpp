#pragma once
// The labels of the two windows the configuration declares; the shell creates them and finds them by
// these labels.

#include <string_view>

namespace brindle {

// The page with the history, the status and the settings.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
// The small non-focusable panel near the caret that shows where a cycle stands.
inline constexpr std::string_view OVERLAY_WINDOW_LABEL = "overlay";

} // namespace brindle
