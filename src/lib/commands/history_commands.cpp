#include "lib/commands/history_commands.hpp"

#include "lib/history/sessions.hpp"
#include "lib/overlay/overlay.hpp"
#include "lib/overlay/overlay_hide.hpp"
#include "lib/overlay/overlay_payload.hpp"

#include <algorithm>

namespace brindle {
namespace {

// Where a present current index goes after the entry at `removed` left a history of `length` entries: an
// index after the removed entry moves up with its clip; one that now lies past the end names the last.
std::uint64_t adjusted_index(std::uint64_t current, std::uint64_t removed, std::uint64_t length) {
    if (removed < current) {
        return current - 1;
    }
    return current < length ? current : length - 1;
}

// Keeps the session's positions consistent after the entry at `removed` was taken out, leaving `length`
// (at least one) entries.
void adjust_session_after_removal(StateRecord& state, std::uint64_t removed, std::uint64_t length) {
    if (!state.session_active) {
        // Outside a session the index only remembers a position; it keeps naming one that exists.
        if (state.current_index) {
            state.current_index = adjusted_index(*state.current_index, removed, length);
        }
        return;
    }
    if (state.current_index == removed) {
        // The session's clip is gone: the next step continues with the clip that took its place.
        state.current_index.reset();
        state.resume_index = std::min(removed, length - 1);
    } else if (state.current_index) {
        state.current_index = adjusted_index(*state.current_index, removed, length);
    } else {
        const std::uint64_t resume = state.resume_index.value_or(0);
        state.resume_index = removed < resume ? resume - 1 : std::min(resume, length - 1);
    }
}

struct RemovalOutcome {
    Snapshot snapshot;
    std::optional<CycleOverlayPayload> payload;
    bool history_empty = false;
};

} // namespace

Snapshot clear_history(const AppHandle& app) {
    const Snapshot snapshot = app.lookup_app_state().with_locked([&](StateRecord& state) {
        state.history.clear();
        state.session_fingerprints.clear();
        reset_session(state, app.values());
        state.last_status = HISTORY_CLEARED_STATUS;
        state.last_error.reset();
        return build_snapshot(app, state);
    });
    emit_snapshot(app, snapshot);
    hide_cycle_overlay(app);
    return snapshot;
}

Snapshot remove_history_item(const AppHandle& app, std::string_view id) {
    ProcessValues& values = app.values();
    RemovalOutcome outcome = app.lookup_app_state().with_locked([&](StateRecord& state) {
        RemovalOutcome out;
        const auto found = std::find_if(state.history.begin(), state.history.end(),
                                        [&](const StoredClip& clip) { return clip.entry.id == id; });
        if (found != state.history.end()) {
            const auto removed = static_cast<std::uint64_t>(found - state.history.begin());
            state.history.erase(found);
            const std::uint64_t length = state.history.size();
            if (length == 0) {
                reset_session(state, values);
            } else {
                adjust_session_after_removal(state, removed, length);
            }
            state.last_status = ITEM_REMOVED_STATUS;
            state.last_error.reset();
            if (state.session_active && length > 0) {
                const std::uint64_t sequence = values.OVERLAY_GENERATION.fetch_add(1) + 1;
                out.payload = build_overlay_payload(state, values, sequence);
            }
        }
        out.history_empty = state.history.empty();
        out.snapshot = build_snapshot(app, state);
        return out;
    });
    emit_snapshot(app, outcome.snapshot);
    if (outcome.payload) {
        show_cycle_overlay(app, std::move(*outcome.payload), std::nullopt, Reposition::Keep);
    } else if (outcome.history_empty) {
        hide_cycle_overlay(app);
    }
    return outcome.snapshot;
}

} // namespace brindle
