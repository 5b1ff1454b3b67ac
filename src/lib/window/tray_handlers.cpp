/*
 * Routes status-bar menu choices and icon presses to showing or hiding the main window, or to
 * exiting.
 */
#include "lib/window/tray_handlers.hpp"

#include "lib/window/main_window.hpp"

namespace brindle {

void handle_tray_menu_event(const AppHandle& app, std::string_view id) {
    if (id == TRAY_SHOW_ITEM_ID) {
        show_main_window(app, std::nullopt);
    } else if (id == TRAY_QUIT_ITEM_ID) {
        app.shell().exit_app(0);
    }
}

void handle_tray_icon_event(const AppHandle& app, const TrayIconEvent& event) {
    if (event.kind != TrayIconEvent::Kind::Click || event.button != MouseButton::Left ||
        event.button_state != MouseButtonState::Down) {
        return;
    }
    Shell& shell = app.shell();
    const auto main = shell.find_webview_window(MAIN_WINDOW_LABEL);
    if (!main) {
        return;
    }
    // A failed query counts as hidden, so the press still opens the window.
    if (shell.window_is_visible(*main).value_or(false)) {
        (void)shell.hide_window(*main);
        // Recording the hide time arms the reopen guard against the next press.
        app.values().LAST_MAIN_HIDE_MS = app.clock().current_time_ms();
        return;
    }
    const std::uint64_t now = app.clock().current_time_ms();
    const std::uint64_t last_hide = app.values().LAST_MAIN_HIDE_MS;
    // A clock that reads earlier than the last hide gives 0 rather than wrapping around, so the
    // window does not reopen. For example, now 1000 and last hide 800 give 200, which is not above
    // 250, so nothing shows.
    const std::uint64_t since_hide = now > last_hide ? now - last_hide : 0;
    if (since_hide > TRAY_REOPEN_GUARD_MS) {
        show_main_window(app, TrayAnchor{event.icon_position, event.icon_size, event.pointer});
    }
}

} // namespace brindle
