#pragma once
// The clipboard watcher: the long-lived thread that turns what the user copies into history entries. It
// polls the pasteboard's change count every 500 ms and reads only when the count moved. It records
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

// The thread body: `sleep 500 ms; poll_clipboard` for the life of the process.
[[noreturn]] void watch_clipboard(const AppHandle& app);

// One poll. Takes the state lock only after the read and publishes only after releasing it.
void poll_clipboard(const AppHandle& app);

} // namespace brindle
