/*
 * Stores the update flag and builds the snapshot while holding the state lock. It emits that
 * snapshot only once the lock is released.
 */
#include "lib/settings_commands.hpp"

namespace brindle {

Snapshot set_update_available(const AppHandle& app, bool available) {
    const Snapshot snapshot = app.lookup_app_state().with_locked([&](StateRecord& state) {
        state.update_available = available;
        return build_snapshot(app, state);
    });
    emit_snapshot(app, snapshot);
    return snapshot;
}

} // namespace brindle
