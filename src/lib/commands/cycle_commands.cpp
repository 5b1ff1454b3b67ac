#include "lib/commands/cycle_commands.hpp"

#include "lib/history/sessions.hpp"
#include "lib/overlay/overlay_hide.hpp"

namespace brindle {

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
