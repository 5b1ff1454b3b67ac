/*
 * Gets the native window behind a shell window, or turns that window into a floating panel,
 * through the platform's native-window hooks. Both paths return quietly when the platform has no
 * hooks or the shell gives no view. Both end the process when a view lies in no window.
 */
#include "lib/window/panel_behavior.hpp"

#include "lib/base/fatal_error.hpp"

#include <string>

namespace brindle {

namespace {

[[noreturn]] void view_in_no_window(const WindowHandle& window) {
    fatal_internal_error("Brindle window " + window.label + " has a native view that lies in no window.");
}

} // namespace

std::optional<NativeWindowRef> native_window_of(const AppHandle& app, const WindowHandle& window) {
    NativeWindowBehavior* native = app.platform().native_window;
    if (native == nullptr) {
        return std::nullopt;
    }
    const auto view = app.shell().window_native_view(window);
    // A view of another kind yields none rather than the fatal error, because only the platform's
    // own views can be asked for their window.
    if (!view || !native->is_native_view(*view)) {
        return std::nullopt;
    }
    const auto ns_window = native->window_of_view(*view);
    if (!ns_window) {
        view_in_no_window(window);
    }
    return ns_window;
}

void apply_panel_behavior(const AppHandle& app, const WindowHandle& window) {
    NativeWindowBehavior* native = app.platform().native_window;
    if (native == nullptr) {
        return;
    }
    const auto view = app.shell().window_native_view(window);
    if (!view) {
        return;
    }
    switch (native->make_floating_panel(*view)) {
    case PanelResult::Applied:
    case PanelResult::ForeignView:
        return;
    case PanelResult::NoWindow:
        view_in_no_window(window);
    }
}

} // namespace brindle
