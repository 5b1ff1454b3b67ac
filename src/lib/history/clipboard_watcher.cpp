#include "lib/history/clipboard_watcher.hpp"

#include "lib/base/permissions.hpp"
#include "lib/history/clipboard.hpp"
#include "lib/history/history.hpp"
#include "lib/history/sessions.hpp"
#include "lib/history/snapshot.hpp"

#include <algorithm>

namespace brindle {

namespace {

// The size and blankness limits of a read, and image history for images.
bool passes_content_filters(const ClipPayload& content, const StateRecord& state) {
    if (const TextPayload* text = content.as_text()) {
        return is_usable_clipboard_text(*text->text);
    }
    const std::size_t size = content.as_image()->bytes->size();
    return size > 0 && size <= MAX_CLIPBOARD_IMAGE_BYTES && state.image_history_enabled;
}

bool contains(const std::vector<ClipFingerprint>& list, const ClipFingerprint& fp) {
    return std::find(list.begin(), list.end(), fp) != list.end();
}

} // namespace

void watch_clipboard(const AppHandle& app) {
    for (;;) {
        app.clock().sleep_ms(CLIPBOARD_POLL_MS);
        poll_clipboard(app);
    }
}

void poll_clipboard(const AppHandle& app) {
    std::atomic<std::int64_t>& last_change_count = app.values().LAST_CHANGE_COUNT;
    const bool open = !permission_refusal(read_permissions(app));
    const std::int64_t count = app.platform().pasteboard->change_count();
    if (!open) {
        // Recording the count now means content copied while closed is not imported once it opens.
        if (count >= 0) {
            last_change_count.store(count, std::memory_order_relaxed);
        }
        return;
    }
    // A negative count cannot tell changes apart, so every poll reads again.
    if (count >= 0 && last_change_count.exchange(count, std::memory_order_relaxed) == count) {
        return;
    }

    // Failures and empty reads are dropped silently; the change count stays consumed.
    ClipboardReadResult read = read_clipboard_with_timeout(app, CLIPBOARD_WATCH_PHRASE);
    if (!read || !*read) {
        return;
    }
    ClipPayload content = std::move(**read);
    const std::uint64_t now_ms = app.clock().current_time_ms();

    std::optional<Snapshot> snapshot =
        app.lookup_app_state().with_locked([&](StateRecord& state) -> std::optional<Snapshot> {
            // Set before any filter: a usable read marks the system as watching even when it is skipped.
            state.watched = true;
            if (!passes_content_filters(content, state)) {
                return std::nullopt;
            }
            ClipFingerprint fp = fingerprint_clip(content);
            if (state.session_active && contains(state.session_fingerprints, fp)) {
                return std::nullopt;
            }
            if (state.last_seen_fingerprint == fp) {
                return std::nullopt;
            }
            state.last_seen_fingerprint = fp;
            // An entry that expires exactly now still suppresses; matching entries expire only by time.
            std::erase_if(state.suppressed_writes,
                          [&](const SuppressedWrite& w) { return w.expires_at_ms < now_ms; });
            if (std::any_of(state.suppressed_writes.begin(), state.suppressed_writes.end(),
                            [&](const SuppressedWrite& w) { return w.fingerprint == fp; })) {
                return std::nullopt;
            }
            const char* status = content.kind() == ClipKind::Text ? COPIED_TEXT_STATUS : COPIED_IMAGE_STATUS;
            save_clip(state, std::move(content), std::move(fp), now_ms, status);
            reset_session(state, app.values());
            return build_snapshot(app, state);
        });
    if (snapshot) {
        emit_snapshot(app, *snapshot);
    }
}

} // namespace brindle
