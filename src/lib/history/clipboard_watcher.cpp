#include "lib/history/clipboard_watcher.hpp"

#include "lib/base/permissions.hpp"
#include "lib/history/clipboard.hpp"
#include "lib/history/history.hpp"
#include "lib/history/sessions.hpp"
#include "lib/history/snapshot.hpp"
#include "platform/change_signal.hpp"

#include <algorithm>

namespace brindle {

namespace {

// The size and blankness limits of a read, and image history for images.
bool passes_content_filters(const ClipPayload& content, const StateRecord& state) {
    if (const TextPayload* text = content.as_text()) {
        return is_usable_clipboard_text(*text->text);
    }
    const std::uint64_t size = image_size(*content.as_image());
    return size > 0 && size <= MAX_CLIPBOARD_IMAGE_BYTES && state.image_history_enabled;
}

bool contains(const std::vector<ClipFingerprint>& list, const ClipFingerprint& fp) {
    return std::find(list.begin(), list.end(), fp) != list.end();
}

} // namespace

void wait_for_first_poll(const AppHandle& app) {
    // Counted in sleeps rather than by the clock, so a closed gate waits the whole period however the
    // clock runs, and the first poll never comes before it.
    std::uint64_t slept = 0;
    while (slept < CLIPBOARD_POLL_MS && permission_refusal(read_permissions(app))) {
        const std::uint64_t step = std::min(FIRST_POLL_STEP_MS, CLIPBOARD_POLL_MS - slept);
        app.clock().sleep_ms(step);
        slept += step;
    }
}

void watch_clipboard(const AppHandle& app) {
    // Before the shell opens its web engine, whose loading holds up every thread start for a while. A
    // worker that cannot start now is tried again by the first read, which reports it.
    (void)start_clipboard_reader(app);
    wait_for_first_poll(app);
    for (;;) {
        const std::int64_t seen = poll_clipboard(app);
        wait_for_next_poll(app, seen);
    }
}

void wait_for_next_poll(const AppHandle& app, std::int64_t seen) {
    Clock& clock = app.clock();
    Pasteboard& pasteboard = *app.platform().pasteboard;
    // A pasteboard that announces every change is only looked at again when it announces one, unless the
    // last look left a change unread (a refused read) or the count cannot tell changes apart.
    const bool nothing_unread = app.values().LAST_CHANGE_COUNT.load(std::memory_order_relaxed) == seen;
    if (pasteboard.announces_changes() && seen >= 0 && nothing_unread) {
        (void)pasteboard.wait_for_change(seen, LONGEST_ANNOUNCED_WAIT_MS);
        return;
    }
    const std::uint64_t started = clock.monotonic_ms();
    if (pasteboard.wait_for_change(seen, CLIPBOARD_POLL_MS)) {
        return;
    }
    // Not changed within the period, or the pasteboard cannot wait for changes: the period is the
    // longest wait either way.
    const std::uint64_t waited = clock.monotonic_ms() - started;
    if (waited < CLIPBOARD_POLL_MS) {
        clock.sleep_ms(CLIPBOARD_POLL_MS - waited);
    }
}

std::int64_t poll_clipboard(const AppHandle& app) {
    std::atomic<std::int64_t>& last_change_count = app.values().LAST_CHANGE_COUNT;
    const bool open = !permission_refusal(read_permissions(app));
    const std::int64_t count = app.platform().pasteboard->change_count();
    if (!open) {
        // Recording the count now means content copied while closed is not imported once it opens.
        if (count >= 0) {
            last_change_count.store(count, std::memory_order_relaxed);
        }
        return count;
    }
    // A negative count cannot tell changes apart, so every poll reads again.
    std::int64_t previous = 0;
    if (count >= 0 && (previous = last_change_count.exchange(count, std::memory_order_relaxed)) == count) {
        return count;
    }

    // Failures and empty reads are dropped silently; the change count stays consumed, except when the
    // read was refused because another one still runs: that content was not looked at, so the next poll
    // reads it.
    ClipboardReadResult read = read_clipboard_with_timeout(app, CLIPBOARD_WATCH_PHRASE);
    if (!read && read.error() == CLIPBOARD_BUSY_TEXT && count >= 0) {
        std::int64_t expected = count;
        last_change_count.compare_exchange_strong(expected, previous, std::memory_order_relaxed);
        return count;
    }
    if (!read || !*read) {
        return count;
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
    return count;
}

} // namespace brindle
