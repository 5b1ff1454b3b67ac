/*
 * Looks up the main window by label on each call, and treats a missing window as nothing to do
 * rather than as an error. The resize keeps the fixed width and hands the clamped height to
 * keep_main_window_in_place once the shell has accepted it. The native-dialog deadline only ever
 * moves later.
 */
#include "lib/commands/main_window_commands.hpp"

#include "lib/window/main_window.hpp"

#include <algorithm>
#include <cmath>

namespace brindle {

bool main_window_visible(const AppHandle& app) {
    const auto main = app.shell().find_webview_window(MAIN_WINDOW_LABEL);
    if (!main) {
        return false;
    }
    return app.shell().window_is_visible(*main).value_or(false);
}

std::expected<void, std::string> resize_main_window_to_content(const AppHandle& app, double height) {
    if (!std::isfinite(height)) {
        return std::unexpected("Invalid Brindle window height.");
    }
    const auto main = app.shell().find_webview_window(MAIN_WINDOW_LABEL);
    if (!main) {
        // A missing window is not an error, and the request has no effect.
        return {};
    }
    const double rounded = std::round(height); // halves away from zero
    // Example: 812.5 rounds to 813 and clamps to 760, while 100.4 rounds to 100 and clamps to 280.
    const double clamped = std::clamp(rounded, MAIN_WINDOW_MIN_HEIGHT, MAIN_WINDOW_MAX_HEIGHT);
    const auto resized = app.shell().set_window_size(*main, LogicalSize{MAIN_WINDOW_WIDTH, clamped});
    if (!resized) {
        return std::unexpected("Failed to resize Brindle window: " + resized.error());
    }
    // Runs only after a successful resize, and uses the clamped height, not the requested one.
    keep_main_window_in_place(app, clamped);
    return {};
}

void keep_main_window_visible_for_native_dialog(const AppHandle& app) {
    // saturating_add keeps a sum near the top of the range from wrapping to a small deadline that
    // would end the hold at once.
    const std::uint64_t deadline =
        saturating_add(app.clock().current_time_ms(), NATIVE_DIALOG_KEEP_VISIBLE_MS);
    // Only the main thread writes this value, so a plain read and store cannot race with another writer.
    auto& keep_until = app.values().KEEP_VISIBLE_UNTIL_MS;
    // The comparison comes first, so a shorter hold asked for later never cuts short a longer one
    // already set.
    if (deadline > keep_until.load(std::memory_order_relaxed)) {
        keep_until.store(deadline, std::memory_order_relaxed);
    }
}

} // namespace brindle
