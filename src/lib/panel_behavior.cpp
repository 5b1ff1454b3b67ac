/*
 * Finds the native window behind a shell window and turns it into a non-activating floating panel.
 * apply_panel_behavior resolves the window through native_window_of, then calls
 * make_window_non_activating. That function adds is_nonactivating_panel to the window class under
 * a process-wide once flag, then asks the window to prevent activation. The collection behavior,
 * hides-on-deactivate and window level are set afterwards.
 */
#include "lib/panel_behavior.hpp"

#include "lib/startup.hpp"

namespace brindle {

bool is_nonactivating_panel() {
    // Always true, for every window of the class it is added to.
    return true;
}

std::optional<NativeWindowRef> native_window_of(const AppHandle& app, const WindowHandle& window) {
    NativeWindowBehavior* native = app.platform().native_window;
    // A platform without native window support leaves every window as it is.
    if (native == nullptr) {
        return std::nullopt;
    }
    const auto view = app.shell().window_native_view(window);
    if (!view || !native->is_native_view(*view)) {
        return std::nullopt;
    }
    const auto ns_window = native->window_of_view(*view);
    if (!ns_window) {
        // The process ends here, so the return below only ever carries a window.
        fatal_internal_error("Brindle window " + window.label + " has a native view that lies in no window.");
    }
    return ns_window;
}

void install_nonactivating_panel_method(const AppHandle& app, NativeWindowRef ns_window) {
    NativeWindowBehavior& native = *app.platform().native_window;
    const auto window_class = native.class_of_window(ns_window);
    // If the class cannot be found, nothing is added, and the once flag is still spent.
    if (!window_class) {
        return;
    }
    // The runtime refuses when the class implements the method itself; that implementation is kept.
    (void)native.class_add_method(*window_class, NONACTIVATING_PANEL_SELECTOR, &is_nonactivating_panel,
                                  NONACTIVATING_PANEL_TYPES);
}

void make_window_non_activating(const AppHandle& app, NativeWindowRef ns_window) {
    // Both windows come from the shell's one window class, so a single addition covers them; the guard is
    // spent whatever the outcome.
    std::call_once(app.values().PANEL_METHOD_ONCE,
                   [&] { install_nonactivating_panel_method(app, ns_window); });
    NativeWindowBehavior& native = *app.platform().native_window;
    // Windows that do not answer this call are only given the class method.
    if (native.responds_to_set_prevents_activation(ns_window)) {
        native.set_prevents_activation(ns_window, true);
    }
}

void apply_panel_behavior(const AppHandle& app, const WindowHandle& window) {
    const auto ns_window = native_window_of(app, window);
    if (!ns_window) {
        return;
    }
    NativeWindowBehavior& native = *app.platform().native_window;
    // Non-activation comes first, before the panel's level and collection settings.
    make_window_non_activating(app, *ns_window);
    native.set_collection_behavior(*ns_window, PANEL_COLLECTION_BEHAVIOR);
    native.set_hides_on_deactivate(*ns_window, false);
    native.set_level(*ns_window, PANEL_WINDOW_LEVEL);
}

} // namespace brindle
