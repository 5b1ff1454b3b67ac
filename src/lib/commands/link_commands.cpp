/*
 * Routes the page's requests to leave the application. A web address is first checked and rebuilt
 * by checked_external_url, and only that result goes to the process runner's open. The two
 * settings commands share open_settings, which asks the platform's settings program for the chosen
 * pane and puts OPEN_SETTINGS_FAILED_PREFIX before any failure. request_accessibility_permission
 * switches on assistive technologies and asks for trust outside the lock. It then writes the
 * status and error under the state lock and publishes the snapshot after release. Each command
 * hides the main window only when its first step succeeds.
 */
#include "lib/commands/link_commands.hpp"

#include "lib/commands/external_url.hpp"
#include "lib/window/main_window.hpp"

namespace brindle {
namespace {

// Tells open_settings which of the platform's two settings panes to ask for.
enum class SettingsPlace : std::uint8_t { Accessibility, InputMonitoring };

std::expected<void, std::string> open_settings(const AppHandle& app, SettingsPlace place) {
    SystemSettings* settings = app.platform().system_settings;
    // A platform without a settings program fails with the same prefix as a failed open, so
    // callers keep the main window up in both cases.
    if (settings == nullptr) {
        return std::unexpected(std::string(OPEN_SETTINGS_FAILED_PREFIX) + std::string(NO_SETTINGS_TEXT));
    }
    const auto opened = place == SettingsPlace::Accessibility ? settings->open_accessibility_settings()
                                                              : settings->open_input_monitoring_settings();
    if (!opened) {
        return std::unexpected(std::string(OPEN_SETTINGS_FAILED_PREFIX) + opened.error());
    }
    return {};
}

} // namespace

std::expected<void, std::string> open_external_url(const AppHandle& app, std::string_view url) {
    const auto address = checked_external_url(url);
    if (!address) {
        // The error is passed on unchanged, since it already reads "Unsupported URL: " followed by
        // the url as received.
        return std::unexpected(address.error());
    }
    // Only the checked and rebuilt address reaches the runner, never the raw url from the page.
    const auto started = app.platform().process_runner->start_open(*address);
    if (!started) {
        return std::unexpected("Failed to open URL: " + started.error());
    }
    return {};
}

std::expected<void, std::string> open_accessibility_settings(const AppHandle& app) {
    // The prompt option makes the system show its own prompt while Brindle is not yet trusted; whether the
    // user grants it is noticed by the trust watcher, not here.
    (void)app.platform().accessibility->request_trust_with_prompt();
    auto opened = open_settings(app, SettingsPlace::Accessibility);
    if (opened) {
        hide_main_window(app);
    }
    return opened;
}

std::expected<void, std::string> open_input_monitoring_settings(const AppHandle& app) {
    auto opened = open_settings(app, SettingsPlace::InputMonitoring);
    if (opened) {
        hide_main_window(app);
    }
    return opened;
}

Snapshot request_accessibility_permission(const AppHandle& app) {
    Accessibility& accessibility = *app.platform().accessibility;
    // The window hides as soon as the switch succeeds, before the trust prompt and whatever it
    // answers.
    const auto switched = accessibility.enable_assistive_technologies();
    if (switched) {
        hide_main_window(app);
    }
    // Trust is asked for whatever the switch's outcome, but its answer is used only on the success
    // branch.
    const bool trusted = accessibility.request_trust_with_prompt();
    // Both results were gathered outside the lock, so only the status and error are written under
    // it.
    const Snapshot snapshot = app.lookup_app_state().with_locked([&](StateRecord& state) {
        if (!switched) {
            state.last_status = ASSISTIVE_TECHNOLOGIES_FAILED_STATUS;
            state.last_error = std::string(ASSISTIVE_TECHNOLOGIES_FAILED_PREFIX) + switched.error();
        } else {
            state.last_status = ASSISTIVE_TECHNOLOGIES_ON_STATUS;
            state.last_error =
                trusted ? std::nullopt : std::optional<std::string>(ACCESSIBILITY_REQUIRED_TEXT);
        }
        return build_snapshot(app, state);
    });
    emit_snapshot(app, snapshot);
    return snapshot;
}

} // namespace brindle
