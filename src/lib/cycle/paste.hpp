#pragma once
// The paste sequence: puts one clip into the focused application and gives the user's clipboard back.
// It reads what is on the pasteboard, writes the clip, posts a synthetic Command+V (after a Command+Z
// that undoes the previous paste when the clip replaces it), and writes the previous content back when
// it differs from the clip, with every type it was offered under, once the application has asked for the
// clip.
//
// It keeps the rest of the system from reacting to its own actions: it opens the pass-through window in
// which the keyboard observer ignores Command+V and Command+Z, and it records the fingerprints of what
// it writes, before writing, so the clipboard watcher does not take them for new copies.
//
// Threading: `paste_clip` runs on the caller's thread and blocks it for its waits (120, 40 and 160 ms,
// then until the application has asked for the clip, at most 1 s after Command+V) and the preserving
// read (at most 250 ms). It takes the state lock once, briefly, never across a wait,
// a read, a write or a keystroke; its caller must not hold it.

#include "lib/base/app.hpp"
#include "lib/base/clip.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

inline constexpr std::uint64_t PASS_THROUGH_WINDOW_MS = 900;
inline constexpr std::uint64_t UNDO_SETTLE_MS = 120;
inline constexpr std::uint64_t SUPPRESSION_WINDOW_MS = 1500;
inline constexpr std::uint64_t PASTE_SETTLE_MS = 40;
inline constexpr std::uint64_t RESTORE_DELAY_MS = 160;
// The longest wait after Command+V for the application to ask for the clip before the user's content
// goes back regardless.
inline constexpr std::uint64_t LONGEST_RESTORE_WAIT_MS = 1000;

// Pastes `payload` into the focused application. `replace_previous`: the paste replaces the previous
// step's paste, so Command+Z goes first. The error is the text the caller records as the paste failure.
std::expected<void, std::string> paste_clip(const AppHandle& app, const ClipPayload& payload,
                                            bool replace_previous);

// Posts Command+letter; "V", "v", "Z" and "z" are supported.
std::expected<void, std::string> send_command_keystroke(const AppHandle& app, char letter);

} // namespace brindle
