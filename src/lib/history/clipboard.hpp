#pragma once
// Every access to the general pasteboard. Reading happens on a worker thread that the caller waits for at
// most 250 ms, so a stuck pasteboard owner costs one skipped item, never a frozen caller. Only one read
// may run at a time: after a timeout the stuck read keeps the read flag until it returns, and every read
// meanwhile is refused as busy instead of piling up threads. The worker is one long-lived thread, so a
// read starts no thread of its own.
//
// The size limits are the same for reading and writing, so whatever was read can be written back.

#include "lib/base/app.hpp"
#include "lib/base/clip.hpp"
#include "lib/base/one_shot.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

inline constexpr std::uint64_t MAX_CLIPBOARD_TEXT_BYTES = 262'144;
inline constexpr std::uint64_t MAX_CLIPBOARD_IMAGE_BYTES = 8'388'608;
inline constexpr std::uint64_t CLIPBOARD_READ_TIMEOUT_MS = 250;
inline constexpr const char* CLIPBOARD_READ_THREAD_NAME = "brindle-clipboard-read";

// One read: a payload, nothing usable (an empty optional), or a failure text.
using ClipboardReadResult = std::expected<std::optional<ClipPayload>, std::string>;

// What the worker hands over: a payload or nothing usable; it never sends a failure.
using PasteboardContent = std::optional<ClipPayload>;

// What a preserving read hands over: the payload a capture would take (also when the owner marks the
// content as a secret, which is kept out of the history but still given back), and the whole content
// with every type the owner offered, when the pasteboard can read it so.
struct PreservedClipboard {
    std::optional<ClipPayload> payload;
    std::optional<PasteboardContents> whole;
};
using ClipboardPreserveResult = std::expected<PreservedClipboard, std::string>;

// The failure text of a read refused because another read is still running.
inline constexpr const char* CLIPBOARD_BUSY_TEXT =
    "Brindle skipped a clipboard read because another read is still running.";

// Starts the reads' worker thread, named "brindle-clipboard-read", unless it runs. A read starts it too;
// starting it early keeps the first read from waiting for a thread to start.
std::expected<void, std::string> start_clipboard_reader(const AppHandle& app);

// Reads the pasteboard on the worker thread named "brindle-clipboard-read" and waits for it until 250 ms
// on the handle's monotonic clock have passed. `what` names what the caller is doing; it appears only in the
// timeout text. Any thread, including the main thread; the caller must not hold the state lock.
ClipboardReadResult read_clipboard_with_timeout(const AppHandle& app, std::string_view what);

// The worker's body: reads text, then PNG, then TIFF within the limits in one pass and sends the first
// usable one (or nothing usable: also when the owner marks the content as a secret), releasing
// CLIPBOARD_READ_IN_PROGRESS as it hands the value over.
void read_pasteboard(const AppHandle& app, const OneShotSender<PasteboardContent>& sender);

// The same read for giving the content back after a paste, on the same worker, flag and deadline: the
// whole content and the payload, in one pass.
ClipboardPreserveResult preserve_clipboard_with_timeout(const AppHandle& app, std::string_view what);
void preserve_pasteboard(const AppHandle& app, const OneShotSender<PreservedClipboard>& sender);

// Replaces the pasteboard's content with the payload. The pasteboard is cleared first, whatever follows.
std::expected<void, std::string> write_clipboard(const AppHandle& app, const ClipPayload& payload);

// Puts preserved content back: the whole content when it was read so and the pasteboard takes it, else
// the payload through `write_clipboard`.
std::expected<void, std::string> restore_clipboard(const AppHandle& app, const PreservedClipboard& preserved);

// Whether a text as a read hands it over can have come from an offer within the size limit: a read
// limits the bytes the owner offered, and replacing an invalid byte with U+FFFD adds two bytes. Reading
// and writing share this bound, so whatever was read can be written back.
bool text_within_limit(std::string_view text);

// True when a text as a read hands it over would be kept: within the size limit and not blank.
bool is_usable_clipboard_text(std::string_view text);

} // namespace brindle
