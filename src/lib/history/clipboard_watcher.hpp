#pragma once
// The clipboard watcher: the long-lived thread that turns what the user copies into history entries. It
// polls the pasteboard's change count and reads only when the count moved: at once when the pasteboard
// reports a new owner, and every 500 ms at the longest, so copies made in quick succession are each
// seen. It records
// nothing while Accessibility, Input Monitoring or the keyboard watcher is missing, and content copied
// during that time is never imported later: a closed gate still consumes the change count.
//
// Filters, in order: size and blankness, image history off, the running session's own pastes, a
// repeat of the last content examined, and Brindle's own recent pasteboard writes.

#include "lib/base/app.hpp"

namespace brindle {

inline constexpr std::uint64_t CLIPBOARD_POLL_MS = 500;
inline constexpr const char* CLIPBOARD_WATCH_PHRASE = "watching clipboard changes";
inline constexpr const char* COPIED_TEXT_STATUS = "Copied text saved.";
inline constexpr const char* COPIED_IMAGE_STATUS = "Copied image saved.";

// How often the gate is looked at before the first poll.
inline constexpr std::uint64_t FIRST_POLL_STEP_MS = 10;

// The thread body: `wait_for_first_poll`, then `poll_clipboard; wait_for_next_poll` for the life of the
// process.
[[noreturn]] void watch_clipboard(const AppHandle& app);

// Waits until the gate is open, or 500 ms at the longest: content present at start is imported exactly
// when the gate opens within the first period, and is read as soon as it does rather than at the
// period's end, since the start's permissions and keyboard watcher are usually in place within a few
// milliseconds.
void wait_for_first_poll(const AppHandle& app);

// Waits until the change count differs from `seen` or 500 ms have passed, whichever comes first.
void wait_for_next_poll(const AppHandle& app, std::int64_t seen);

// One poll; answers the change count it saw. Takes the state lock only after the read and publishes
// only after releasing it.
std::int64_t poll_clipboard(const AppHandle& app);

} // namespace brindle
