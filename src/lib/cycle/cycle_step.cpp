/*
 * Carries out one press of the paste shortcut. trigger_cycle checks permissions, decides once
 * whether the press continues the running session, and commits a session it does not continue. It
 * fills an empty history from the clipboard, then hands off to open_confirm_step or cycle_step.
 * Those steps build the overlay payload and the snapshot inside short lock sections. The caret
 * probe, the overlay show and the paste run outside the lock, between those sections. Each payload
 * takes a fresh number from the overlay generation counter.
 */
#include "lib/cycle/cycle_step.hpp"

#include "lib/base/permissions.hpp"
#include "lib/cycle/confirm_keys.hpp"
#include "lib/cycle/paste.hpp"
#include "lib/history/clipboard.hpp"
#include "lib/history/history.hpp"
#include "lib/history/sessions.hpp"
#include "lib/overlay/caret_probe.hpp"
#include "lib/overlay/overlay.hpp"
#include "lib/overlay/overlay_hide.hpp"

namespace brindle {

namespace {

bool accessibility_trusted(const AppHandle& app) {
    return app.platform().accessibility->is_process_trusted();
}

// A press continues only while the overlay the session showed is still on screen and a session runs.
bool press_continues(const AppHandle& app) {
    ProcessValues& values = app.values();
    // A cleared flag answers at once, without asking the shell about the window.
    if (!values.OVERLAY_VISIBLE.load(relaxed)) {
        return false;
    }
    Shell& shell = app.shell();
    if (const auto window = shell.find_webview_window(OVERLAY_WINDOW_LABEL)) {
        if (const auto visible = shell.window_is_visible(*window); visible && *visible) {
            return values.SESSION_ACTIVE.load(relaxed);
        }
    }
    // Hidden by other means: the flag no longer tells the truth.
    values.OVERLAY_VISIBLE.store(false, relaxed);
    return false;
}

void save_current_clipboard(const AppHandle& app, std::uint64_t now) {
    // A failed or empty read is dropped silently; the empty history is refused further on.
    ClipboardReadResult read = read_clipboard_with_timeout(app, "loading the current clipboard");
    if (!read || !*read) {
        return;
    }
    ClipPayload payload = std::move(**read);
    app.lookup_app_state().with_locked([&](StateRecord& state) {
        // Checked again under the lock, since another run may have filled the history after the
        // caller saw it empty; an image is saved only while image history is on.
        if (!state.history.empty() || (payload.kind() != ClipKind::Text && !state.image_history_enabled)) {
            return;
        }
        ClipFingerprint fingerprint = fingerprint_clip(payload);
        save_clip(state, std::move(payload), std::move(fingerprint), now, CURRENT_CLIPBOARD_SAVED_STATUS);
    });
}

// The anchor of a step that places the overlay: the early probe's answer when there is one.
std::optional<AnchorRect> anchor_for_step(const AppHandle& app, std::optional<StartedProbe>& early_probe) {
    // Without an early probe the caret is probed now, on this thread.
    if (early_probe) {
        return await_probe(app, *early_probe);
    }
    return probe_anchor(app);
}

Snapshot open_confirm_step(const AppHandle& app, std::uint64_t now,
                           std::optional<StartedProbe>& early_probe) {
    ProcessValues& values = app.values();
    enum class Outcome { AlreadyOpen, Refused, Opened };
    struct Locked {
        Outcome outcome;
        std::optional<CycleOverlayPayload> payload;
        Snapshot snapshot;
    };
    // The keys are held before the session opens, so a Return pressed now either reaches the application
    // before the hold or commits the session, never both.
    begin_confirm_opening(app);
    Locked locked = app.lookup_app_state().with_locked([&](StateRecord& state) -> Locked {
        // A press while a confirm session already runs opens nothing and only publishes the
        // current snapshot again.
        if (state.session_active && state.session_mode == SessionMode::Confirm) {
            return {Outcome::AlreadyOpen, std::nullopt, build_snapshot(app, state)};
        }
        // A refusal is recorded as a paste failure so its text reaches the snapshot, and no
        // overlay is shown.
        if (auto opened = open_confirm_session(state, values, now); !opened) {
            record_paste_failure(state, values, opened.error());
            return {Outcome::Refused, std::nullopt, build_snapshot(app, state)};
        }
        // fetch_add returns the old value, so the payload carries the new one: from 4 the counter
        // goes to 5 and the payload gets 5.
        const std::uint64_t sequence = values.OVERLAY_GENERATION.fetch_add(1, relaxed) + 1;
        auto payload = build_overlay_payload(state, values, sequence);
        return {Outcome::Opened, std::move(payload), build_snapshot(app, state)};
    });
    // Called after the lock section whatever its outcome, AlreadyOpen and Refused included.
    end_confirm_opening(app);
    if (locked.outcome == Outcome::Opened && locked.payload) {
        const auto anchor = anchor_for_step(app, early_probe);
        // Without Accessibility trust the session stays open with no overlay, but the snapshot is
        // still published.
        if (accessibility_trusted(app)) {
            show_cycle_overlay(app, std::move(*locked.payload), anchor, Reposition::Place);
        }
    }
    emit_snapshot(app, locked.snapshot);
    return locked.snapshot;
}

Snapshot cycle_step(const AppHandle& app, std::uint64_t now, bool continuing,
                    const std::optional<ClipFingerprint>& continue_fingerprint,
                    std::optional<StartedProbe>& early_probe, std::uint64_t presses) {
    ProcessValues& values = app.values();
    BrindleState& state = app.lookup_app_state();
    struct Locked {
        std::optional<PasteRequest> request;
        std::optional<CycleOverlayPayload> payload;
        std::optional<Snapshot> refusal;
    };
    Locked locked = state.with_locked([&](StateRecord& record) -> Locked {
        auto advanced = advance_cycle(record, values, now, continue_fingerprint, presses);
        // On refusal nothing is pasted, and the snapshot built in this section is the step's
        // result.
        if (!advanced) {
            record_paste_failure(record, values, advanced.error());
            return {std::nullopt, std::nullopt, build_snapshot(app, record)};
        }
        const std::uint64_t sequence = values.OVERLAY_GENERATION.fetch_add(1, relaxed) + 1;
        auto payload = build_overlay_payload(record, values, sequence);
        return {std::move(*advanced), std::move(payload), std::nullopt};
    });
    // A refused step hides any overlay still on screen and returns without pasting.
    if (locked.refusal) {
        emit_snapshot(app, *locked.refusal);
        hide_cycle_overlay(app);
        return *locked.refusal;
    }
    const PasteRequest& request = *locked.request;

    // Only a new session looks for the caret; a continuing one refreshes the overlay where it stands. The
    // show is handed to the main thread before the paste begins.
    const std::optional<AnchorRect> anchor =
        !continuing && locked.payload ? anchor_for_step(app, early_probe) : std::nullopt;
    if (locked.payload && accessibility_trusted(app)) {
        show_cycle_overlay(app, std::move(*locked.payload), anchor,
                           continuing ? Reposition::Keep : Reposition::Place);
    }

    // Runs with no lock held, since the paste takes the state lock itself and blocks this thread
    // for its waits.
    const auto pasted = paste_clip(app, request.clip.payload, request.replace_previous);
    // A second lock section, so another run may have changed the session between the advance and
    // this record.
    const Snapshot snapshot = state.with_locked([&](StateRecord& record) {
        if (pasted) {
            record_paste_success(record, values, request);
        } else {
            record_paste_failure(record, values, pasted.error());
        }
        return build_snapshot(app, record);
    });
    emit_snapshot(app, snapshot);
    // On failure the overlay is hidden only after the snapshot is published.
    if (!pasted) {
        hide_cycle_overlay(app);
    }
    return snapshot;
}

} // namespace

Snapshot trigger_cycle(const AppHandle& app) {
    // One press with no early probe.
    return trigger_cycle(app, std::nullopt);
}

Snapshot trigger_cycle(const AppHandle& app, std::optional<StartedProbe> early_probe, std::uint64_t presses) {
    ProcessValues& values = app.values();
    BrindleState& state = app.lookup_app_state();
    // One time for the whole press: the commits, the clipboard save and the step all use it.
    const std::uint64_t now = app.clock().current_time_ms();

    // Missing permissions end any session without pasting and hide the overlay; nothing else runs.
    if (const auto text = permission_refusal(read_permissions(app))) {
        const Snapshot snapshot = state.with_locked([&](StateRecord& record) {
            end_session_for_permissions(record, values, *text);
            return build_snapshot(app, record);
        });
        emit_snapshot(app, snapshot);
        hide_cycle_overlay(app);
        return snapshot;
    }

    // Decided once, before any lock section, from the overlay's visibility.
    const bool continuing = press_continues(app);

    const std::size_t history_length = state.with_locked([&](StateRecord& record) {
        // A running session this press does not continue is committed first, so the press starts a
        // new one.
        if (record.session_active && !continuing) {
            commit_session(record, values, now);
        }
        // A session whose latest step began before the last keyboard end is kept, not continued.
        if (record.session_active &&
            values.LAST_KEYBOARD_END_MS.load(relaxed) > record.session_started_at_ms) {
            commit_session(record, values, now);
        }
        return record.history.size();
    });

    // Only an empty history loads the current clipboard; the save checks again under its own lock.
    if (history_length == 0) {
        save_current_clipboard(app, now);
    }

    const std::optional<ClipFingerprint> continue_fingerprint =
        state.with_locked([&](StateRecord& record) -> std::optional<ClipFingerprint> {
            // Only a continuing press of a running session with an expected fingerprint passes one
            // on; otherwise advance_cycle gets none.
            if (continuing && record.session_active && record.expected_fingerprint) {
                return record.expected_fingerprint;
            }
            return std::nullopt;
        });

    if (!continuing) {
        // A new session forgets the last overlay position so its overlay is placed anew.
        clear_overlay_position(app);
    }

    // Confirm Paste takes precedence over cycling; the setting is read in its own short section.
    const bool confirm = state.with_locked([](StateRecord& record) { return record.confirm_paste_enabled; });
    if (confirm) {
        return open_confirm_step(app, now, early_probe);
    }
    return cycle_step(app, now, continuing, continue_fingerprint, early_probe, presses);
}

} // namespace brindle
