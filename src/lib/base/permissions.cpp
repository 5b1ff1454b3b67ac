/*
 * Reads the three permission facts, turns them into one refusal text, and clears an Accessibility
 * error once the platform reports the process trusted.
 */
#include "lib/base/permissions.hpp"

namespace brindle {

Permissions read_permissions(const AppHandle& app) {
    Permissions permissions;
    permissions.accessibility_trusted = app.platform().accessibility->is_process_trusted();
    permissions.keyboard_watcher_ready = app.values().KEYBOARD_WATCHER_READY.load(relaxed);
    permissions.input_monitoring_trusted = app.values().INPUT_MONITORING_TRUSTED.load(relaxed);
    return permissions;
}

std::optional<std::string> permission_refusal(const Permissions& permissions) {
    // The watcher is checked first; when it is not ready and Accessibility is missing as well,
    // both permissions are asked for, so an untrusted process without a watcher gets the
    // both-permissions text.
    if (!permissions.keyboard_watcher_ready) {
        return permissions.accessibility_trusted ? INPUT_MONITORING_REQUIRED_TEXT
                                                 : BOTH_PERMISSIONS_REQUIRED_TEXT;
    }
    if (!permissions.accessibility_trusted) {
        return permissions.input_monitoring_trusted ? ACCESSIBILITY_REQUIRED_TEXT
                                                    : BOTH_PERMISSIONS_REQUIRED_TEXT;
    }
    if (!permissions.input_monitoring_trusted) {
        return INPUT_MONITORING_REQUIRED_TEXT;
    }
    return std::nullopt;
}

void clear_stale_accessibility_error(const AppHandle& app, StateRecord& state) {
    if (!app.platform().accessibility->is_process_trusted() || !state.last_error) {
        return;
    }
    // Only errors naming Accessibility or AXIsProcessTrusted are dropped; any other error stays,
    // and so does the status.
    if (state.last_error->find("Accessibility") != std::string::npos ||
        state.last_error->find("AXIsProcessTrusted") != std::string::npos) {
        state.last_error.reset();
        state.last_status = ACCESSIBILITY_ACTIVE_STATUS;
    }
}

} // namespace brindle
