#include "lib/cycle/cycle_controller.hpp"

#include "lib/cycle/confirm_keys.hpp"
#include "lib/cycle/paste.hpp"
#include "lib/history/sessions.hpp"
#include "lib/history/snapshot.hpp"
#include "lib/overlay/overlay.hpp"
#include "lib/overlay/overlay_hide.hpp"

#include <algorithm>

namespace brindle {

namespace {

void cancel_branch(const AppHandle& app) {
    ProcessValues& values = app.values();
    const auto snapshot =
        app.lookup_app_state().with_locked([&](StateRecord& state) -> std::optional<Snapshot> {
            if (!cancel_confirm_session(state, values)) {
                return std::nullopt; // no confirm session: nothing to publish or hide
            }
            return build_snapshot(app, state);
        });
    if (snapshot) {
        emit_snapshot(app, *snapshot);
        hide_cycle_overlay(app);
    }
}

void commit_branch(const AppHandle& app) {
    ProcessValues& values = app.values();
    BrindleState& state = app.lookup_app_state();
    const auto request = state.with_locked([&](StateRecord& record) -> std::optional<PasteRequest> {
        if (!record.session_active || record.session_mode != SessionMode::Confirm || !record.current_index) {
            return std::nullopt;
        }
        const std::uint64_t index = *record.current_index;
        const auto eligible = eligible_clip_indices(record, values);
        if (std::find(eligible.begin(), eligible.end(), index) == eligible.end()) {
            return std::nullopt; // the selection was removed or is not selectable: the picker stays open
        }
        return PasteRequest{.clip = record.history[index].clone(), .index = index, .replace_previous = false};
    });
    if (!request) {
        return;
    }
    const auto pasted = paste_clip(app, request->clip.payload, false);
    const Snapshot snapshot = state.with_locked([&](StateRecord& record) {
        if (pasted) {
            record_paste_success(record, values, *request);
            commit_session(record, values, app.clock().current_time_ms());
        } else {
            record_paste_failure(record, values, pasted.error());
        }
        return build_snapshot(app, record);
    });
    emit_snapshot(app, snapshot);
    hide_cycle_overlay(app);
}

void selection_branch(const AppHandle& app, std::int64_t step) {
    ProcessValues& values = app.values();
    struct Moved {
        Snapshot snapshot;
        std::optional<CycleOverlayPayload> payload;
    };
    auto moved = app.lookup_app_state().with_locked([&](StateRecord& state) -> std::optional<Moved> {
        if (!state.session_active || state.session_mode != SessionMode::Confirm) {
            return std::nullopt;
        }
        const auto eligible = eligible_clip_indices(state, values);
        const auto n = static_cast<std::int64_t>(eligible.size());
        if (n == 0) {
            return std::nullopt;
        }
        std::int64_t position = 0;
        if (state.current_index) {
            const auto found = std::find(eligible.begin(), eligible.end(), *state.current_index);
            position = found == eligible.end() ? 0 : found - eligible.begin();
        }
        // Up from the first wraps to the last, Down from the last to the first; reducing the step first
        // keeps the sum far from overflow whatever the step.
        std::int64_t next = (position + step % n) % n;
        if (next < 0) {
            next += n;
        }
        state.current_index = eligible[static_cast<std::size_t>(next)];
        state.last_status =
            "Selected clipboard item " + std::to_string(next + 1) + " of " + std::to_string(n) + ".";
        state.last_error.reset();
        const std::uint64_t sequence = values.OVERLAY_GENERATION.fetch_add(1, relaxed) + 1;
        auto payload = build_overlay_payload(state, values, sequence);
        return Moved{build_snapshot(app, state), std::move(payload)};
    });
    if (!moved) {
        return;
    }
    emit_snapshot(app, moved->snapshot);
    if (moved->payload) {
        show_cycle_overlay(app, std::move(*moved->payload), std::nullopt, Reposition::Keep);
    }
}

void keyboard_end_branch(const AppHandle& app) {
    ProcessValues& values = app.values();
    const std::uint64_t at = values.KEYBOARD_END_REQUESTED_MS.exchange(0, relaxed);
    if (at == 0) {
        return;
    }
    values.LAST_KEYBOARD_END_MS.store(at, relaxed);
    const auto snapshot =
        app.lookup_app_state().with_locked([&](StateRecord& state) -> std::optional<Snapshot> {
            if (!state.session_active) {
                return std::nullopt;
            }
            // The current clip moves to the front as copied at the key's time.
            commit_session(state, values, at);
            state.last_status = KEYBOARD_END_STATUS;
            state.last_error.reset();
            return build_snapshot(app, state);
        });
    if (snapshot) {
        emit_snapshot(app, *snapshot);
    }
    hide_cycle_overlay(app);
}

} // namespace

void cycle_controller_tick(const AppHandle& app) {
    ProcessValues& values = app.values();
    const bool cancel = values.CANCEL_REQUESTED.exchange(false, relaxed);
    const bool commit = values.COMMIT_REQUESTED.exchange(false, relaxed);
    const std::int64_t step = values.SELECTION_STEP.exchange(0, relaxed);
    if (cancel) {
        cancel_branch(app);
    } else if (commit) {
        commit_branch(app);
    } else if (step != 0) {
        selection_branch(app, step);
    } else {
        keyboard_end_branch(app);
    }
}

void run_cycle_controller(const AppHandle& app) {
    ProcessValues& values = app.values();
    for (;;) {
        // With nothing requested a tick would do nothing, so the idle controller sleeps until the next
        // request instead of waking fifty times a second. The count is read before the requests are
        // looked at, so a request left in between ends the wait at once.
        const std::uint32_t posted = values.CONTROLLER_REQUESTS_POSTED.load(std::memory_order_acquire);
        // After every tick, and whenever a confirm session ended elsewhere (a command, a cycle step), which
        // wakes the controller for this: the keys that session held go back to the applications.
        release_confirm_keys_after_session(app);
        if (!controller_request_pending(values)) {
            values.CONTROLLER_REQUESTS_POSTED.wait(posted, std::memory_order_acquire);
            continue;
        }
        // Requests left within one period are still taken together, as before.
        app.clock().sleep_ms(CYCLE_CONTROLLER_PERIOD_MS);
        cycle_controller_tick(app);
    }
}

} // namespace brindle
