#include "lib/commands/cycle_commands.hpp"

#include "lib/commands/main_window_commands.hpp"
#include "lib/cycle/cycle_step.hpp"
#include "lib/history/sessions.hpp"
#include "lib/overlay/overlay_hide.hpp"
#include "lib/window/main_window.hpp"

namespace brindle {

namespace {

// Gives the focus back to the window the user was working in; the error text when it cannot.
std::expected<void, std::string> return_focus(const AppHandle& app) {
    NativeWindowBehavior* native = app.platform().native_window;
    if (native == nullptr) {
        return {}; // no window behaviour to ask: the focus goes where the window system sends it
    }
    const std::uintptr_t target = app.values().FOCUS_BEFORE_MAIN;
    if (target == 0) {
        return std::unexpected(std::string(NO_PASTE_TARGET_TEXT));
    }
    switch (native->give_focus(NativeWindowRef{target}, FOCUS_RETURN_TIMEOUT)) {
    case FocusResult::Given:
        return {};
    case FocusResult::Gone:
        return std::unexpected(std::string(PASTE_TARGET_GONE_TEXT));
    case FocusResult::NotTaken:
        break;
    }
    return std::unexpected(std::string(PASTE_TARGET_REFUSED_TEXT));
}

} // namespace

std::expected<Snapshot, std::string> trigger_cycle_from_page(const AppHandle& app) {
    if (main_window_visible(app)) {
        // The focus moves before the window hides, so a failure leaves the window up with its error.
        if (auto returned = return_focus(app); !returned) {
            return std::unexpected(returned.error());
        }
        hide_main_window(app);
    }
    return trigger_cycle(app);
}

Snapshot reset_cycle(const AppHandle& app) {
    const Snapshot snapshot = app.lookup_app_state().with_locked([&](StateRecord& state) {
        commit_session(state, app.values(), app.clock().current_time_ms());
        state.last_status = CYCLE_RESET_STATUS;
        state.last_error.reset();
        return build_snapshot(app, state);
    });
    emit_snapshot(app, snapshot);
    hide_cycle_overlay(app);
    return snapshot;
}

} // namespace brindle
