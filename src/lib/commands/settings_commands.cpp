#include "lib/commands/settings_commands.hpp"

#include "lib/history/sessions.hpp"
#include "lib/overlay/overlay.hpp"
#include "lib/overlay/overlay_hide.hpp"
#include "lib/overlay/overlay_payload.hpp"

#include <algorithm>

namespace brindle {
namespace {

// What a settings change leaves for after the lock: the snapshot to publish and the overlay work.
struct SettingsOutcome {
    Snapshot snapshot;
    std::optional<CycleOverlayPayload> payload; // redraw the overlay in place with these rows
    bool confirm_cancelled = false;             // hide the overlay of the cancelled session
};

void finish(const AppHandle& app, SettingsOutcome& outcome) {
    emit_snapshot(app, outcome.snapshot);
    if (outcome.payload) {
        show_cycle_overlay(app, std::move(*outcome.payload), std::nullopt, Reposition::Keep);
    } else if (outcome.confirm_cancelled) {
        hide_cycle_overlay(app);
    }
}

} // namespace

Snapshot set_update_available(const AppHandle& app, bool available) {
    const Snapshot snapshot = app.lookup_app_state().with_locked([&](StateRecord& state) {
        state.update_available = available;
        return build_snapshot(app, state);
    });
    emit_snapshot(app, snapshot);
    return snapshot;
}

Snapshot set_image_history_enabled(const AppHandle& app, bool enabled) {
    ProcessValues& values = app.values();
    SettingsOutcome outcome = app.lookup_app_state().with_locked([&](StateRecord& state) {
        SettingsOutcome out;
        state.image_history_enabled = enabled;
        // Only a Confirm Paste session selects by eligibility; a cycle session moves through every clip.
        if (state.session_active && state.session_mode == SessionMode::Confirm) {
            const std::vector<std::uint64_t> eligible = eligible_clip_indices(state, values);
            if (eligible.empty()) {
                out.confirm_cancelled = cancel_confirm_session(state, values);
            } else {
                if (state.current_index &&
                    std::find(eligible.begin(), eligible.end(), *state.current_index) == eligible.end()) {
                    state.current_index = eligible.front();
                }
                const std::uint64_t sequence = values.OVERLAY_GENERATION.fetch_add(1) + 1;
                out.payload = build_overlay_payload(state, values, sequence);
            }
        }
        out.snapshot = build_snapshot(app, state);
        return out;
    });
    finish(app, outcome);
    return outcome.snapshot;
}

Snapshot set_confirm_paste_enabled(const AppHandle& app, bool enabled) {
    SettingsOutcome outcome = app.lookup_app_state().with_locked([&](StateRecord& state) {
        SettingsOutcome out;
        state.confirm_paste_enabled = enabled;
        // Turning Confirm Paste on lets a running session of either kind go on; turning it off ends a
        // running picker, which would otherwise outlive the setting that opened it.
        if (!enabled) {
            out.confirm_cancelled = cancel_confirm_session(state, app.values());
        }
        out.snapshot = build_snapshot(app, state);
        return out;
    });
    finish(app, outcome);
    return outcome.snapshot;
}

} // namespace brindle
