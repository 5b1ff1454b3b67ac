#include "lib/cycle_commands.hpp"

#include "lib/overlay_hide.hpp"
#include "lib/paste.hpp"
#include "lib/sessions.hpp"
#include "lib/tray_status.hpp"

namespace brindle {

Snapshot get_snapshot(const AppHandle& app) {
    return app.lookup_app_state().with_locked([&](StateRecord& state) {
        clear_stale_accessibility_error(app, state);
        Snapshot snapshot = build_snapshot(app, state);
        // On the main thread the icon refresh runs at once and waits for no one, so it may happen under
        // the lock; the page asked for the state and gets no event.
        update_tray_status(app, snapshot);
        return snapshot;
    });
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
