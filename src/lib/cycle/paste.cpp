#include "lib/cycle/paste.hpp"

#include "lib/base/permissions.hpp"
#include "lib/cycle/accessibility_diagnostics.hpp"
#include "lib/history/clipboard.hpp"
#include "lib/history/sessions.hpp"

namespace brindle {

namespace {

// How often the paste looks again whether a clipboard read under way has finished.
constexpr std::uint64_t BUSY_READ_RETRY_MS = 10;

constexpr const char* BLOCKED_BY_ACCESSIBILITY_TEXT =
    "Brindle is blocked by Accessibility permission. This X display offers no synthetic input (the XTEST "
    "extension), so Brindle cannot send the paste keystroke. Start the X server with XTEST enabled.\n\n";

} // namespace

std::expected<void, std::string> send_command_keystroke(const AppHandle& app, char letter) {
    std::uint16_t key_code = 0;
    if (letter == 'V' || letter == 'v') {
        key_code = KEY_V;
    } else if (letter == 'Z' || letter == 'z') {
        key_code = KEY_Z;
    } else {
        return std::unexpected("Unsupported command keystroke: " + std::string(1, letter));
    }
    const std::string upper(1, letter == 'v' || letter == 'V' ? 'V' : 'Z');

    if (!app.platform().accessibility->is_process_trusted()) {
        return std::unexpected(BLOCKED_BY_ACCESSIBILITY_TEXT +
                               build_accessibility_diagnostics(app, "send Ctrl+" + upper + " keystroke"));
    }
    SyntheticKeyboard& keyboard = *app.platform().synthetic_keyboard;
    // Both events exist before anything is posted, so a failure never leaves a key held down.
    auto down = keyboard.create_keyboard_event(key_code, KeyDirection::Down);
    auto up = keyboard.create_keyboard_event(key_code, KeyDirection::Up);
    if (!down || !up) {
        return std::unexpected("Could not create the paste event.\n\n" +
                               build_accessibility_diagnostics(app, "create XTest event for Ctrl+" + upper));
    }
    // The Command flag alone marks the keystroke; no event for the Command key itself is posted.
    down->set_flags(FLAG_COMMAND);
    up->set_flags(FLAG_COMMAND);
    keyboard.post_event(*down);
    keyboard.post_event(*up);
    return {};
}

std::expected<void, std::string> paste_clip(const AppHandle& app, const ClipPayload& stored,
                                            bool replace_previous) {
    if (auto refusal = permission_refusal(read_permissions(app))) {
        return std::unexpected(std::move(*refusal));
    }
    // Fingerprinted and written below: a stored image is decoded once for both.
    const ClipPayload payload = with_image_bytes(stored);
    Clock& clock = app.clock();
    ProcessValues& values = app.values();
    // From here on the keyboard observer lets our own Command+V and Command+Z through. A later deadline
    // set by an overlapping paste is never lowered.
    atomic_max(values.SYNTHETIC_KEYS_UNTIL_MS,
               saturating_add(clock.current_time_ms(), PASS_THROUGH_WINDOW_MS));

    if (replace_previous) {
        if (auto undone = send_command_keystroke(app, 'z'); !undone) {
            return undone;
        }
        // Let the application finish the undo before the pasteboard changes under it.
        clock.sleep_ms(UNDO_SETTLE_MS);
    }

    const std::uint64_t read_at = clock.current_time_ms();
    // A copy made just before the shortcut may still be being read by the clipboard watcher: the paste
    // waits for that read (no longer than one read may take) instead of going on without the user's
    // clipboard and leaving the clip in its place.
    auto read = preserve_clipboard_with_timeout(app, "preserving the current clipboard");
    for (std::uint64_t waited = 0;
         !read && read.error() == CLIPBOARD_BUSY_TEXT && waited < CLIPBOARD_READ_TIMEOUT_MS;
         waited += BUSY_READ_RETRY_MS) {
        clock.sleep_ms(BUSY_READ_RETRY_MS);
        read = preserve_clipboard_with_timeout(app, "preserving the current clipboard");
    }
    PreservedClipboard preserved;
    if (read) {
        preserved = std::move(*read);
    }
    // Nothing usable or a failed read both mean there is nothing to give back; the paste goes on.
    const bool has_preserved = preserved.payload || preserved.whole;

    const ClipFingerprint clip_fingerprint = fingerprint_clip(payload);
    const std::optional<ClipFingerprint> preserved_fingerprint =
        preserved.payload ? std::optional(fingerprint_clip(*preserved.payload)) : std::nullopt;
    const std::uint64_t expires_at_ms = saturating_add(read_at, SUPPRESSION_WINDOW_MS);
    // Both fingerprints are in place before the pasteboard changes, so the clipboard watcher never takes
    // our own writes for a new copy.
    app.lookup_app_state().with_locked([&](StateRecord& state) {
        remember_session_fingerprint(state, values, clip_fingerprint);
        state.suppressed_writes.push_back({clip_fingerprint, expires_at_ms});
        if (preserved_fingerprint) {
            remember_session_fingerprint(state, values, *preserved_fingerprint);
            state.suppressed_writes.push_back({*preserved_fingerprint, expires_at_ms});
        }
    });

    if (auto written = write_clipboard(app, payload); !written) {
        return written;
    }
    clock.sleep_ms(PASTE_SETTLE_MS);
    if (auto pasted = send_command_keystroke(app, 'v'); !pasted) {
        return pasted;
    }
    // The application reads the pasteboard some time after Command+V; give it that time before the
    // user's content goes back: at least the restore delay, and beyond it until the application has
    // asked for the clip, up to the longest restore wait.
    clock.sleep_ms(RESTORE_DELAY_MS);
    // The same text or image as the clip needs nothing written back, unless the user's content held
    // more than that (its formatting, say), which the clip's write has replaced.
    const bool beyond_clip = preserved.whole && preserved.whole->beyond_clip_forms;
    if (has_preserved && (preserved_fingerprint != clip_fingerprint || beyond_clip)) {
        (void)app.platform().pasteboard->wait_until_requested(LONGEST_RESTORE_WAIT_MS - RESTORE_DELAY_MS);
        (void)restore_clipboard(app, preserved);
    }
    return {};
}

} // namespace brindle
