/*
 * Keeps the session fields of the state record and the six process-wide mirrors in step.
 * reset_session is the one end path: commit, paste failure, missing permissions, confirm
 * cancellation and a confirm session replacing a cycle all finish through it. advance_cycle and
 * open_confirm_session set fields and mirrors for a new or continued session. Fingerprints
 * gathered by remember_session_fingerprint are what the clipboard watcher later matches to skip
 * the session's own pastes, until a reset clears them.
 */
#include "lib/history/sessions.hpp"

#include <algorithm>

namespace brindle {

namespace {

// Ends the confirm mirror. A confirm session that ends this way wakes the cycle controller, which lets go
// of the keys the session held back from the focused application.
void clear_confirm_active(ProcessValues& values) {
    // The exchange answers the earlier value, so the controller is woken only on a real change
    // from true to false; a second reset in a row wakes no one.
    if (values.CONFIRM_ACTIVE.exchange(false, relaxed)) {
        wake_cycle_controller(values);
    }
}

} // namespace

void reset_session(StateRecord& state, ProcessValues& values) {
    state.session_active = false;
    state.session_mode.reset();
    values.SESSION_ACTIVE.store(false, relaxed);
    values.HOLD_MODIFIERS.store(0, relaxed);
    clear_confirm_active(values);
    values.SELECTION_STEP.store(0, relaxed);
    values.COMMIT_REQUESTED.store(false, relaxed);
    values.CANCEL_REQUESTED.store(false, relaxed);
    state.current_index.reset();
    state.resume_index.reset();
    state.expected_fingerprint.reset();
    state.session_fingerprints.clear();
}

void commit_session(StateRecord& state, ProcessValues& values, std::uint64_t at_ms) {
    if (state.current_index && *state.current_index < state.history.size()) {
        const auto index = static_cast<std::ptrdiff_t>(*state.current_index);
        auto chosen = state.history.begin() + index;
        // The commit time is stamped before the move, so the entry now at the front carries it.
        // Example: current index 2 in [a, b, c, d] gives [c, a, b, d].
        chosen->entry.copied_at = at_ms;
        // Moves the chosen entry to the front; the entries before it move down by one.
        std::rotate(state.history.begin(), chosen, chosen + 1);
    }
    reset_session(state, values);
}

std::expected<PasteRequest, std::string>
advance_cycle(StateRecord& state, ProcessValues& values, std::uint64_t now_ms,
              const std::optional<ClipFingerprint>& continue_fingerprint, std::uint64_t presses) {
    if (state.history.empty()) {
        return std::unexpected(EMPTY_HISTORY_TEXT);
    }
    const bool fingerprints_match = continue_fingerprint.has_value() &&
                                    state.expected_fingerprint.has_value() &&
                                    *continue_fingerprint == *state.expected_fingerprint;
    const bool continuing = fingerprints_match && state.session_active;
    const std::uint64_t n = state.history.size();

    // The presses after the first step to the next clip each; after the oldest clip the cycle wraps to
    // the newest.
    const std::uint64_t further = (std::max<std::uint64_t>(presses, 1) - 1) % n;
    // Example: presses 3 with 5 clips gives further 2, so a fresh session starts at index 2;
    // presses 0 counts as 1 through the max.
    std::uint64_t index = further;
    if (!continuing) {
        // Another run or the controller changed the session since the caller looked: keep what the
        // running session pasted and start afresh.
        if (!fingerprints_match && state.session_active) {
            commit_session(state, values, now_ms);
        }
    } else if (state.current_index) {
        // Example: current index 4 of 5 clips with presses 3 gives (4 + 1 + 2) % 5 = 2, wrapping
        // past the oldest clip.
        index = (*state.current_index + 1 + further) % n;
    } else if (state.resume_index) {
        // Resumes at the stored index itself, not the one after it. The min keeps it in range when
        // the history has shrunk: resume index 7 with 3 clips starts at 2.
        index = (std::min(*state.resume_index, n - 1) + further) % n;
    }

    PasteRequest request{state.history[index].clone(), index, continuing};
    state.current_index = index;
    state.resume_index.reset();
    // The next press must hand back this fingerprint as continue_fingerprint to be taken as
    // continuing this session.
    state.expected_fingerprint = request.clip.fingerprint;
    state.session_active = true;
    state.session_mode = SessionMode::Cycle;
    values.SESSION_ACTIVE.store(true, relaxed);
    clear_confirm_active(values);
    values.SELECTION_STEP.store(0, relaxed);
    values.COMMIT_REQUESTED.store(false, relaxed);
    values.CANCEL_REQUESTED.store(false, relaxed);
    // A zero means no shortcut modifiers are recorded, and the hold falls back to Shift plus
    // Command; otherwise only the bits in MODIFIER_MASK are held.
    const std::uint64_t shortcut_modifiers = values.SHORTCUT_MODIFIERS.load(relaxed);
    values.HOLD_MODIFIERS.store(shortcut_modifiers != 0 ? (shortcut_modifiers & MODIFIER_MASK)
                                                        : (FLAG_SHIFT | FLAG_COMMAND),
                                relaxed);
    state.session_started_at_ms = now_ms;
    state.last_error.reset();
    return request;
}

void record_paste_success(StateRecord& state, ProcessValues& /*values*/, const PasteRequest& request) {
    // The index is shown one-based: a request for index 2 reads "item 3".
    state.last_status = std::string(request.replace_previous ? "Replaced" : "Inserted") + " " +
                        std::string(kind_word(request.clip.payload.kind())) + " item " +
                        std::to_string(request.index + 1) + ".";
    state.last_error.reset();
}

void record_paste_failure(StateRecord& state, ProcessValues& values, const std::string& message) {
    reset_session(state, values);
    state.last_status = PASTE_FAILED_STATUS;
    state.last_error = message;
}

void end_session_for_permissions(StateRecord& state, ProcessValues& values, const std::string& message) {
    reset_session(state, values);
    state.last_status = PERMISSIONS_REQUIRED_STATUS;
    state.last_error = message;
}

std::expected<void, std::string> open_confirm_session(StateRecord& state, ProcessValues& values,
                                                      std::uint64_t now_ms) {
    // Computed before anything changes, so a refusal leaves a running session and its mirrors
    // untouched.
    const auto eligible = eligible_clip_indices(state, values);
    if (eligible.empty()) {
        return std::unexpected(NO_ELIGIBLE_CLIP_TEXT);
    }
    if (state.session_active) {
        // A running cycle session is dropped without keeping its clip. The reset does exactly that; the
        // indices it also clears are set again below.
        reset_session(state, values);
    }
    // The indices come out ascending, so this is the newest eligible clip: with image history off,
    // an image at 0 and text at 1, the session opens on 1.
    state.current_index = eligible.front();
    state.resume_index.reset();
    state.expected_fingerprint.reset();
    state.session_active = true;
    state.session_mode = SessionMode::Confirm;
    values.SESSION_ACTIVE.store(true, relaxed);
    // Set last: the reset above cleared the mirror, and clear_confirm_active would wake the
    // controller only on a later true-to-false change.
    values.CONFIRM_ACTIVE.store(true, relaxed);
    state.session_started_at_ms = now_ms;
    state.last_status = CONFIRM_OPENED_STATUS;
    state.last_error.reset();
    return {};
}

bool cancel_confirm_session(StateRecord& state, ProcessValues& values) {
    if (!state.session_active || state.session_mode != SessionMode::Confirm) {
        return false;
    }
    reset_session(state, values);
    state.last_status = CONFIRM_CANCELLED_STATUS;
    state.last_error.reset();
    return true;
}

std::vector<std::uint64_t> eligible_clip_indices(const StateRecord& state, const ProcessValues& /*values*/) {
    std::vector<std::uint64_t> indices;
    indices.reserve(state.history.size());
    for (std::uint64_t i = 0; i < state.history.size(); ++i) {
        // Text clips are always eligible; an image only while image history is on.
        if (state.image_history_enabled || state.history[i].payload.kind() == ClipKind::Text) {
            indices.push_back(i);
        }
    }
    return indices;
}

void remember_session_fingerprint(StateRecord& state, ProcessValues& values, const ClipPayload& payload) {
    remember_session_fingerprint(state, values, fingerprint_clip(payload));
}

void remember_session_fingerprint(StateRecord& state, ProcessValues& /*values*/,
                                  const ClipFingerprint& fingerprint) {
    // Each content is listed once per session, however often it is pasted; the lookup is a linear
    // scan.
    if (std::ranges::find(state.session_fingerprints, fingerprint) == state.session_fingerprints.end()) {
        state.session_fingerprints.push_back(fingerprint);
    }
}

} // namespace brindle
