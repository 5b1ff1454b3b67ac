#pragma once
// The main window's show, hide and focus rules and its placement. The window is not an ordinary one: it
// opens from the status-bar icon beside the icon (below the menu bar on a desktop with one), floats above
// other windows without activating the application, and hides by itself when it loses the keyboard focus,
// except during short keep-visible periods (700 ms after each showing, longer while the page shows a
// native dialog). It remembers which window had the focus before it showed, where its paste buttons paste.
//
// Everything here runs on the main thread; KEEP_VISIBLE_UNTIL_MS and LAST_MAIN_HIDE_MS are touched only
// there. No failure is reported: a missing main window makes every operation a no-op and failed shell
// requests are dropped.

#include "lib/base/app.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brindle {

inline constexpr std::string_view MAIN_WINDOW_SHOWN_EVENT = "brindle://main-window-shown";
inline constexpr std::uint64_t KEEP_VISIBLE_PERIOD_MS = 700;

// Where a press on the status-bar icon happened, in the desktop's coordinates.
struct TrayAnchor {
    IconPosition rect_position;
    IconSize rect_size;
    PhysicalPoint click_position; // physical pixels
};

// Shows, places (only with an anchor) and raises the main window, opens a keep-visible period and tells
// the page. Without an anchor the window stays where it last was.
void show_main_window(const AppHandle& app, const std::optional<TrayAnchor>& anchor);

// After the main window was resized to `height` logical points: a window that opened above an icon at
// the bottom of the screen moves up by what it grew, so its bottom edge stays above the icon; one that
// opened beside any other icon keeps its top edge while it fits above the monitor's bottom margin.
void keep_main_window_in_place(const AppHandle& app, double height);

// Hides the main window and records the time of the hide.
void hide_main_window(const AppHandle& app);

// The window-event handler for every window; only "main" is handled. A close request is refused and the
// window hidden instead, so the window is never destroyed; focus loss hides it outside a keep-visible
// period.
void handle_main_window_event(const AppHandle& app, const WindowEvent& event);

} // namespace brindle
