#include "lib/cycle/permission_watchers.hpp"

#include "lib/base/permissions.hpp"
#include "lib/cycle/keyboard_watcher.hpp"
#include "lib/cycle/shortcuts.hpp"
#include "lib/history/sessions.hpp"
#include "lib/history/snapshot.hpp"
#include "platform/change_signal.hpp"
#include "lib/overlay/overlay_hide.hpp"

namespace brindle {

namespace {

constexpr std::uint64_t ACCESSIBILITY_PERIOD_MS = 500;
constexpr std::uint64_t INPUT_MONITORING_PERIOD_MS = 1000;
// Until the next check: one period, or, where the platform announces changes, until it announces one
// after `seen` (read before the previous check, so a change during that check ends the wait at once).
void wait_for_next_check(const AppHandle& app, const ChangeSignal* changes, std::uint64_t seen,
                         std::uint64_t period_ms) {
    if (changes != nullptr) {
        (void)changes->wait_for_change(seen, LONGEST_ANNOUNCED_WAIT_MS);
    } else {
        app.clock().sleep_ms(period_ms);
    }
}

std::uint64_t changes_seen(const ChangeSignal* changes) {
    return changes != nullptr ? changes->count() : 0;
}

} // namespace

namespace {

void check_caret(const AppHandle& app, AccessibilityTrustWatch& watch) {
    const bool readable = app.platform().accessibility->can_read_caret();
    if (readable == watch.caret_readable) {
        return;
    }
    watch.caret_readable = readable;
    const Snapshot snapshot = app.lookup_app_state().with_locked([&](StateRecord& record) {
        record.last_status = readable ? CARET_AVAILABLE_STATUS : CARET_UNAVAILABLE_STATUS;
        return build_snapshot(app, record);
    });
    emit_snapshot(app, snapshot);
}

} // namespace

void check_accessibility_trust(const AppHandle& app, AccessibilityTrustWatch& watch) {
    check_caret(app, watch);
    const bool now_trusted = app.platform().accessibility->is_process_trusted();
    if (now_trusted == watch.last_trusted) {
        return;
    }
    watch.last_trusted = now_trusted;
    BrindleState& state = app.lookup_app_state();

    if (now_trusted) {
        const Snapshot snapshot = state.with_locked([&](StateRecord& record) {
            clear_stale_accessibility_error(app, record);
            if (!record.last_error) {
                record.last_status = ACCESSIBILITY_ACTIVE_STATUS;
            }
            return build_snapshot(app, record);
        });
        emit_snapshot(app, snapshot);
        return;
    }

    // The session ends without promoting its clip: nothing may be pasted without the permission.
    const Snapshot snapshot = state.with_locked([&](StateRecord& record) {
        end_session_for_permissions(record, app.values(), ACCESSIBILITY_REQUIRED_TEXT);
        return build_snapshot(app, record);
    });
    (void)pause_shortcuts(app, "accessibility revoked");
    emit_snapshot(app, snapshot);
    hide_cycle_overlay(app);
}

void check_input_monitoring(const AppHandle& app) {
    const bool granted = app.platform().listen_access->preflight_listen_event_access();
    ProcessValues& values = app.values();
    const bool trusted = values.INPUT_MONITORING_TRUSTED.load(std::memory_order_relaxed);

    if (!granted && trusted) {
        set_keyboard_watcher_status(values, {false, false, INPUT_MONITORING_REQUIRED_TEXT});
        (void)pause_shortcuts(app, "input monitoring revoked");
        const Snapshot snapshot = app.lookup_app_state().with_locked([&](StateRecord& record) {
            end_session_for_permissions(record, values, INPUT_MONITORING_REQUIRED_TEXT);
            return build_snapshot(app, record);
        });
        emit_snapshot(app, snapshot);
        hide_cycle_overlay(app);
        return;
    }

    if (granted && !trusted) {
        // The tap is never installed again in this process: unless it still runs, only a restart helps.
        if (values.KEYBOARD_WATCHER_READY.load(std::memory_order_relaxed)) {
            set_keyboard_watcher_status(values, {true, true, std::nullopt});
        } else {
            set_keyboard_watcher_status(values, {false, true, RESTART_AFTER_INPUT_MONITORING_TEXT});
        }
        publish_snapshot(app);
    }
}

void watch_accessibility_trust(const AppHandle& app) {
    Accessibility& accessibility = *app.platform().accessibility;
    const ChangeSignal* changes = accessibility.answer_changes();
    // The first answer is the starting point, not a change.
    AccessibilityTrustWatch watch{accessibility.is_process_trusted()};
    // The first check always comes one period after start, so a caret that cannot be read is reported.
    app.clock().sleep_ms(ACCESSIBILITY_PERIOD_MS);
    for (;;) {
        const std::uint64_t seen = changes_seen(changes);
        check_accessibility_trust(app, watch);
        wait_for_next_check(app, changes, seen, ACCESSIBILITY_PERIOD_MS);
    }
}

void watch_input_monitoring(const AppHandle& app) {
    const ChangeSignal* changes = app.platform().listen_access->answer_changes();
    app.clock().sleep_ms(INPUT_MONITORING_PERIOD_MS);
    for (;;) {
        const std::uint64_t seen = changes_seen(changes);
        check_input_monitoring(app);
        wait_for_next_check(app, changes, seen, INPUT_MONITORING_PERIOD_MS);
    }
}

} // namespace brindle
