#pragma once
// The status-bar icon's two handlers, which the shell calls on the main thread. A left press toggles the
// main window; the menu (opened by a right click) offers "show" and "quit". A press that comes 250 ms or
// less after the window was hidden does not reopen it, so that the press which took the focus away from
// the window (and hid it) does not bring it straight back.

#include "lib/base/app.hpp"

#include <cstdint>
#include <string_view>

namespace brindle {

inline constexpr std::string_view TRAY_SHOW_ITEM_ID = "show";
inline constexpr std::string_view TRAY_QUIT_ITEM_ID = "quit";
inline constexpr std::uint64_t TRAY_REOPEN_GUARD_MS = 250;

// The menu's handler: "show" shows the main window where it last was, "quit" ends the event loop with
// exit code 0; any other id does nothing.
void handle_tray_menu_event(const AppHandle& app, std::string_view id);

// The icon's pointer-event handler: only a press of the left button (button down) does anything.
void handle_tray_icon_event(const AppHandle& app, const TrayIconEvent& event);

} // namespace brindle
