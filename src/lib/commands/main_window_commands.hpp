#pragma once
// The page's commands about the main window itself: whether it is showing, fitting its height to the
// page's content, and keeping it up while a native dialog opened by the page holds the focus. They run on
// the main thread, touch no state record and take no lock.

#include "lib/base/app.hpp"

#include <expected>
#include <string>

namespace brindle {

inline constexpr double MAIN_WINDOW_WIDTH = 560;
inline constexpr double MAIN_WINDOW_MIN_HEIGHT = 280;
inline constexpr double MAIN_WINDOW_MAX_HEIGHT = 760;
inline constexpr std::uint64_t NATIVE_DIALOG_KEEP_VISIBLE_MS = 120'000;

// Whether the window "main" is visible; false when it is missing or the shell cannot tell. Never fails.
bool main_window_visible(const AppHandle& app);

// Sets the main window to 560 points wide and `height` rounded (halves away from zero) and clamped to
// 280..760 points high. Fails on a height that is not finite, or with the shell's error.
std::expected<void, std::string> resize_main_window_to_content(const AppHandle& app, double height);

// Raises KEEP_VISIBLE_UNTIL_MS to now + 120 s, never lowering a later deadline. Never fails.
void keep_main_window_visible_for_native_dialog(const AppHandle& app);

} // namespace brindle
