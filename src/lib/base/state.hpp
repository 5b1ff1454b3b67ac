#pragma once
// BrindleState: the one managed state of the process, one non-reentrant lock around one record. The
// record can only be reached through `with_locked`, so no code can touch it without the lock.
//
// The locking rule: take the lock, change fields, build the snapshot while still holding it; release;
// only then emit the snapshot, show or hide the overlay, or start work that waits for the main thread.
// The lock is never held across a clipboard read, a paste, a caret probe, a sleep or a wait for the
// main thread. Lock order: state lock, then the keyboard-watcher message lock.

#include "lib/base/clip.hpp"
#include "lib/base/thread_annotations.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace brindle {

enum class SessionMode : std::uint8_t { Cycle, Confirm };

// One of the system's own pasteboard writes, ignored by the clipboard watcher until it expires.
struct SuppressedWrite {
    ClipFingerprint fingerprint;
    std::uint64_t expires_at_ms = 0;
};

inline constexpr std::size_t HISTORY_LIMIT = 20;
inline constexpr const char* DEFAULT_STATUS = "Watching clipboard text and images.";

struct StateRecord {
    std::vector<StoredClip> history; // newest first, at most HISTORY_LIMIT, distinct fingerprints
    std::optional<std::uint64_t> current_index;
    std::optional<std::uint64_t> resume_index;
    bool session_active = false;
    std::optional<SessionMode> session_mode;
    std::uint64_t session_started_at_ms = 0;
    std::vector<ClipFingerprint> session_fingerprints; // no duplicates
    std::optional<ClipFingerprint> expected_fingerprint;
    std::vector<SuppressedWrite> suppressed_writes;
    std::optional<ClipFingerprint> last_seen_fingerprint;
    std::uint64_t next_clip_number = 1;
    std::string last_status = DEFAULT_STATUS;
    std::optional<std::string> last_error;
    bool watched = false;
    bool image_history_enabled = false;
    bool confirm_paste_enabled = false;
    bool update_available = false;
};

class BrindleState {
  public:
    BrindleState() = default;
    BrindleState(const BrindleState&) = delete;
    BrindleState& operator=(const BrindleState&) = delete;

    // Runs `fn(record)` with the lock held and returns what it returns.
    template <typename Fn> auto with_locked(Fn&& fn) -> std::invoke_result_t<Fn&, StateRecord&> {
        MutexLock guard(lock_);
        return fn(record_);
    }

  private:
    Mutex lock_;
    StateRecord record_ GUARDED_BY(lock_);
};

} // namespace brindle
