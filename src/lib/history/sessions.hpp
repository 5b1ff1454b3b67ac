#pragma once
// Paste sessions: the short-lived state that links several presses of the paste shortcut into one
// action. A cycle session pastes the newest clip and replaces that paste with the next older clip on
// every further press; a confirm session shows the clips as a picker.
//
// Every operation here takes the locked state record (the caller holds the state lock for the whole
// call and releases it afterwards) and the process-wide values whose six session mirrors it keeps in
// step with the record. They do no input or output, never wait, start no thread and publish nothing:
// snapshots, the overlay and the paste itself are the callers' work. The mirrors are written only here,
// under the state lock, with relaxed stores; the keyboard observer reads them without the lock.

#include "lib/base/clip.hpp"
#include "lib/base/process_values.hpp"
#include "lib/base/state.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace brindle {

inline constexpr const char* EMPTY_HISTORY_TEXT = "Copy text or an image first, then trigger Brindle.";
inline constexpr const char* NO_ELIGIBLE_CLIP_TEXT =
    "Copy text first, or enable Image history before opening Confirm Paste.";
inline constexpr const char* PASTE_FAILED_STATUS = "Brindle could not paste into the focused app.";
inline constexpr const char* PERMISSIONS_REQUIRED_STATUS = "Permissions required.";
inline constexpr const char* CONFIRM_OPENED_STATUS = "Choose a clipboard item, then press Return to paste.";
inline constexpr const char* CONFIRM_CANCELLED_STATUS = "Paste selection cancelled.";

// One paste to perform: made under the lock, carried out after it has been released. The clip is the
// request's own copy, so the paste needs no lock while it runs.
struct PasteRequest {
    StoredClip clip;
    std::uint64_t index = 0;       // the clip's history position when the request was made
    bool replace_previous = false; // the paste replaces the previous step's paste (undo first)
};

// The common session reset, field for field: ends any session without keeping anything and clears the
// six mirrors. Leaves session_started_at_ms, last_status and last_error as they are.
void reset_session(StateRecord& state, ProcessValues& values);

// Keeps the session's result (its current clip moves to the front with copiedAt = at_ms) and ends the
// session. A current index that no longer names an entry moves nothing. Sets no status.
void commit_session(StateRecord& state, ProcessValues& values, std::uint64_t at_ms);

// One cycle step. `continue_fingerprint` is present only when the caller judged the press continuing.
// Continues the running session with the next clip, or keeps the running session and starts a new one
// at the newest clip. Refuses with EMPTY_HISTORY_TEXT, changing nothing, when the history is empty.
// `presses` (at least 1) counts shortcut presses taken together: the step goes straight to the clip the
// last of them names, as if each had been a step of its own.
std::expected<PasteRequest, std::string>
advance_cycle(StateRecord& state, ProcessValues& values, std::uint64_t now_ms,
              const std::optional<ClipFingerprint>& continue_fingerprint, std::uint64_t presses = 1);

// "Inserted text item 1." and the like; clears the error. Leaves the session as it is.
void record_paste_success(StateRecord& state, ProcessValues& values, const PasteRequest& request);

// Ends the session without keeping anything; the status says the paste failed and `message` is the error.
void record_paste_failure(StateRecord& state, ProcessValues& values, const std::string& message);

// Ends the session because a permission is missing; `message` says which.
void end_session_for_permissions(StateRecord& state, ProcessValues& values, const std::string& message);

// Opens a confirm session on the first eligible clip, dropping a running cycle session without keeping
// it. Refuses with NO_ELIGIBLE_CLIP_TEXT, changing nothing, when no clip is eligible.
std::expected<void, std::string> open_confirm_session(StateRecord& state, ProcessValues& values,
                                                      std::uint64_t now_ms);

// Cancels a running confirm session; true when there was one.
bool cancel_confirm_session(StateRecord& state, ProcessValues& values);

// The history indices a confirm session may select, newest first: all of them with image history on,
// the text clips only otherwise.
std::vector<std::uint64_t> eligible_clip_indices(const StateRecord& state, const ProcessValues& values);

// Notes that the session put `payload` on the pasteboard, so the clipboard watcher does not record it.
void remember_session_fingerprint(StateRecord& state, ProcessValues& values, const ClipPayload& payload);
// The same with the fingerprint already computed, so a caller can hash large content before it locks.
void remember_session_fingerprint(StateRecord& state, ProcessValues& values,
                                  const ClipFingerprint& fingerprint);

} // namespace brindle
