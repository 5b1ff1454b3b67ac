/*
 * Classifies each event the tap delivers and turns it into a verdict and, at most, one request
 * left in process-wide values. on_keyboard_event dispatches by event type, then wakes the cycle
 * controller whenever a request is pending. watch_keyboard_activity gets access, creates the tap
 * and its run-loop source, and enables it. It sets the status values at each stage, and
 * on_flags_changed reads them before it acts. Each failure goes through
 * report_keyboard_watcher_unavailable, which pauses the shortcuts.
 */
#include "lib/cycle/keyboard_watcher.hpp"

#include "lib/base/permissions.hpp"
#include "lib/cycle/shortcuts.hpp"
#include "lib/history/snapshot.hpp"

#include <cstdio>

namespace brindle {

namespace {

TapVerdict on_key_down(ProcessValues& values, std::uint64_t now, std::uint16_t key, std::uint64_t flags) {
    // Only modifier bits count, so a flag outside the mask never stops a match.
    const std::uint64_t modifiers = flags & MODIFIER_MASK;
    const std::int64_t shortcut_key = values.SHORTCUT_KEY_CODE.load(relaxed);
    const std::uint64_t shortcut_modifiers = values.SHORTCUT_MODIFIERS.load(relaxed);
    // A shortcut registered without modifiers is never taken for the shortcut: its key alone is typing.
    const bool is_shortcut = shortcut_key != -1 && key == shortcut_key && shortcut_modifiers != 0 &&
                             modifiers == shortcut_modifiers;
    // Our own Command+V or Command+Z passes only until the deadline the paste sets; with another
    // modifier added it counts as typing.
    const bool own_synthetic = now <= values.SYNTHETIC_KEYS_UNTIL_MS.load(relaxed) &&
                               modifiers == FLAG_COMMAND && (key == KEY_V || key == KEY_Z);
    // The shortcut and our own keystrokes pass before the picker keys are looked at, so they never
    // cancel or end a session.
    if (is_shortcut || own_synthetic) {
        return TapVerdict::Pass;
    }

    if (values.CONFIRM_ACTIVE.load(relaxed)) {
        switch (key) {
        case KEY_RETURN:
        case KEY_KEYPAD_ENTER:
            values.COMMIT_REQUESTED.store(true, relaxed);
            return TapVerdict::Swallow;
        case KEY_ESCAPE:
            values.CANCEL_REQUESTED.store(true, relaxed);
            return TapVerdict::Swallow;
        case KEY_DOWN_ARROW:
            // Steps are counted, not applied: three presses of Down before the next tick leave +3
            // for the controller.
            values.SELECTION_STEP.fetch_add(1, relaxed);
            return TapVerdict::Swallow;
        case KEY_UP_ARROW:
            // Down then Up before a tick leaves 0, so the selection does not move.
            values.SELECTION_STEP.fetch_sub(1, relaxed);
            return TapVerdict::Swallow;
        default:
            // Typing anything else ends the picker, and the key reaches the application.
            values.CANCEL_REQUESTED.store(true, relaxed);
            return TapVerdict::Pass;
        }
    }

    // Outside a picker any other key ends a running session or a visible overlay; atomic_max keeps
    // the latest time when events race.
    if (values.SESSION_ACTIVE.load(relaxed) || values.OVERLAY_VISIBLE.load(relaxed)) {
        atomic_max(values.KEYBOARD_END_REQUESTED_MS, now);
    }
    return TapVerdict::Pass;
}

void on_flags_changed(ProcessValues& values, std::uint64_t now, std::uint64_t flags) {
    // Ignored until the watcher is ready and trusted, and while no plain session runs; a confirm
    // session does not end on modifier changes.
    if (!values.KEYBOARD_WATCHER_READY.load(relaxed) || !values.INPUT_MONITORING_TRUSTED.load(relaxed) ||
        !values.SESSION_ACTIVE.load(relaxed) || values.CONFIRM_ACTIVE.load(relaxed)) {
        return;
    }
    const std::uint64_t held = values.HOLD_MODIFIERS.load(relaxed);
    // Releasing any held modifier ends the cycle; pressing another one, or Caps Lock, does not.
    if (held == 0 || (held & ~(flags & MODIFIER_MASK)) != 0) {
        atomic_max(values.KEYBOARD_END_REQUESTED_MS, now);
    }
}

} // namespace

TapVerdict on_keyboard_event(const AppHandle& app, KeyboardEventType event_type, std::uint16_t key_code,
                             std::uint64_t flags) {
    ProcessValues& values = app.values();
    const std::uint64_t now = app.clock().current_time_ms();
    TapVerdict verdict = TapVerdict::Pass;
    switch (event_type) {
    case KeyboardEventType::KeyDown:
        verdict = on_key_down(values, now, key_code, flags);
        break;
    case KeyboardEventType::FlagsChanged:
        on_flags_changed(values, now, flags);
        break;
    default:
        // Includes the system's notices that it disabled the tap: the tap is not enabled again.
        break;
    }
    // Checked after every event, including ones that left nothing, so an earlier request still
    // wakes the controller.
    if (controller_request_pending(values)) {
        wake_cycle_controller(values);
    }
    return verdict;
}

void set_keyboard_watcher_status(ProcessValues& values, KeyboardWatcherStatus status) {
    values.KEYBOARD_WATCHER_READY.store(status.ready, relaxed);
    values.INPUT_MONITORING_TRUSTED.store(status.trusted, relaxed);
    MutexLock guard(values.keyboard_watcher_error_lock);
    values.KEYBOARD_WATCHER_ERROR = std::move(status.error);
}

void report_keyboard_watcher_unavailable(const AppHandle& app, InputMonitoring trusted,
                                         const std::string& message) {
    set_keyboard_watcher_status(app.values(), {false, trusted == InputMonitoring::Trusted, message});
    (void)pause_shortcuts(app, "input monitoring unavailable");
    const Snapshot snapshot = app.lookup_app_state().with_locked([&](StateRecord& state) {
        state.last_status = KEYBOARD_WATCHER_UNAVAILABLE_STATUS;
        state.last_error = message;
        return build_snapshot(app, state);
    });
    emit_snapshot(app, snapshot);
}

void watch_keyboard_activity(const AppHandle& app) {
    ProcessValues& values = app.values();
    Platform& platform = app.platform();
    // Starts neither ready nor trusted, so the callback and the snapshot treat the watcher as off
    // until the tap runs.
    set_keyboard_watcher_status(values, {false, false, std::nullopt});

    ListenAccess& access = *platform.listen_access;
    // Access is requested only when preflight reports none; a refused request reports and returns
    // with no tap made.
    if (!access.preflight_listen_event_access() && !access.request_listen_event_access()) {
        report_keyboard_watcher_unavailable(app, InputMonitoring::NotTrusted, INPUT_MONITORING_REQUIRED_TEXT);
        return;
    }
    // Trusted but not ready: access is granted, while the tap does not exist yet.
    set_keyboard_watcher_status(values, {false, true, std::nullopt});

    KeyboardEventTaps& taps = *platform.event_taps;
    auto tap =
        taps.create_event_tap([app](KeyboardEventType type, std::uint16_t key_code, std::uint64_t flags) {
            return on_keyboard_event(app, type, key_code, flags);
        });
    if (!tap) {
        report_keyboard_watcher_unavailable(app, InputMonitoring::Trusted,
                                            RESTART_AFTER_INPUT_MONITORING_TEXT);
        std::fputs("Brindle keyboard activity watcher is unavailable.\n", stderr);
        return;
    }
    if (!tap->create_run_loop_source()) {
        report_keyboard_watcher_unavailable(app, InputMonitoring::Trusted,
                                            RESTART_AFTER_INPUT_MONITORING_TEXT);
        std::fputs("Brindle keyboard activity watcher could not create a run loop source.\n", stderr);
        // The tap is released before returning, since it has no run-loop source.
        tap.reset();
        return;
    }
    // Ready is set only once the tap is enabled, and the snapshot is published so the page sees
    // the watcher working.
    tap->add_to_current_run_loop_and_enable();
    set_keyboard_watcher_status(values, {true, true, std::nullopt});
    publish_snapshot(app);

    // Serves the callback until the run loop stops, which it does not in normal operation.
    taps.run_current_run_loop();
}

} // namespace brindle
