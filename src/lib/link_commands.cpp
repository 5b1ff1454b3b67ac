/*
 * Runs the commands that open an address with the platform's process runner: a System Settings
 * pane or a URL that `checked_external_url` has accepted. Failures come back as text in
 * `std::expected`. `request_accessibility_permission` also writes the outcome into the shared
 * state and publishes a snapshot.
 */
#include "lib/link_commands.hpp"

#include "lib/external_url.hpp"
#include "lib/main_window.hpp"

namespace brindle {
namespace {

std::expected<void, std::string> open_settings_pane(const AppHandle& app, std::string_view address) {
    // Both settings commands go through here, so the same error prefix is used for either pane.
    const auto started = app.platform().process_runner->start_open(address);
    if (!started) {
        return std::unexpected("Failed to open System Settings: " + started.error());
    }
    return {};
}

} // namespace

std::expected<void, std::string> open_external_url(const AppHandle& app, std::string_view url) {
    // The URL is checked before anything is started; a rejected URL returns the checker's text
    // unchanged and no process starts.
    const auto address = checked_external_url(url);
    if (!address) {
        return std::unexpected(address.error());
    }
    const auto started = app.platform().process_runner->start_open(*address);
    if (!started) {
        return std::unexpected("Failed to open URL: " + started.error());
    }
    return {};
}

std::expected<void, std::string> open_accessibility_settings(const AppHandle& app) {
    hide_main_window(app);
    // The prompt option makes the system show its own prompt while Brindle is not yet trusted; whether the
    // user grants it is noticed by the trust watcher, not here.
    (void)app.platform().accessibility->request_trust_with_prompt();
    // The trust result is ignored here, so the pane opens whether or not trust is already granted.
    return open_settings_pane(app, ACCESSIBILITY_SETTINGS_ADDRESS);
}

std::expected<void, std::string> open_input_monitoring_settings(const AppHandle& app) {
    hide_main_window(app);
    return open_settings_pane(app, INPUT_MONITORING_SETTINGS_ADDRESS);
}

Snapshot request_accessibility_permission(const AppHandle& app) {
    hide_main_window(app);
    const bool trusted = app.platform().accessibility->request_trust_with_prompt();
    // Status and error are changed and the snapshot is built in one locked step, so the snapshot
    // shows exactly this change.
    const Snapshot snapshot = app.lookup_app_state().with_locked([&](StateRecord& state) {
        state.last_status = trusted ? ACCESSIBILITY_ACTIVE_STATUS : ACCESSIBILITY_PROMPT_STATUS;
        state.last_error.reset();
        return build_snapshot(app, state);
    });
    // Emitted only after `with_locked` returns, because `emit_snapshot` must not run with the
    // state lock held.
    emit_snapshot(app, snapshot);
    return snapshot;
}

} // namespace brindle
