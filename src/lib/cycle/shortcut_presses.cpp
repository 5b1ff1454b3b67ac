#include "lib/cycle/shortcut_presses.hpp"

#include "lib/base/fatal_error.hpp"
#include "lib/cycle/cycle_step.hpp"
#include "lib/overlay/caret_probe.hpp"

#include <utility>

namespace brindle {

void forward_shortcut_event(const AppHandle& app, const Shortcut& shortcut, const ShortcutEvent& event) {
    on_shortcut_event(app, shortcut, event);
}

void on_shortcut_event(const AppHandle& app, const Shortcut& /*shortcut*/, const ShortcutEvent& event) {
    if (event.state == ShortcutState::Released) {
        return;
    }
    bool expected = false;
    if (!app.values().SHORTCUT_SPAWN_GUARD.compare_exchange_strong(expected, true)) {
        return; // a press is already waiting in its pause
    }
    if (!app.spawn_detached([worker_app = clone_app_handle(app)] { run_shortcut_activation(worker_app); })) {
        fatal_internal_error("Brindle could not start the shortcut worker thread.");
    }
}

void run_shortcut_activation(const AppHandle& app) {
    ProcessValues& values = app.values();
    // A press while no overlay is up starts a new session, which places the overlay at the caret: the
    // probe starts now and reads the caret during the pause, where it delays nothing. The caret does not
    // move while the shortcut is held.
    std::optional<StartedProbe> early_probe;
    if (!values.OVERLAY_VISIBLE.load(relaxed)) {
        early_probe = start_probe(app);
    }
    // The pause lets the shortcut's own key events settle before the paste begins.
    app.clock().pause_ms(SHORTCUT_PAUSE_MS);
    values.SHORTCUT_SPAWN_GUARD.store(false);

    // Every press that got past the guard moves the time, also one dropped below.
    const std::uint64_t now = app.clock().current_time_ms();
    const std::uint64_t previous = values.LAST_SHORTCUT_MS.exchange(now);
    const std::uint64_t since_previous = now > previous ? now - previous : 0;
    if (since_previous < SHORTCUT_MIN_INTERVAL_MS) {
        return;
    }
    // Every tap counts: a press that finds an activation running waits for it, and that activation
    // applies it after its own step.
    values.WAITING_PRESSES.fetch_add(1);
    for (;;) {
        bool expected = false;
        if (!values.ACTIVATION_RUNNING.compare_exchange_strong(expected, true)) {
            return; // the running activation takes this press
        }
        // Presses that waited meanwhile are taken together, straight to the clip their count names. The
        // step reports refusals and paste failures in the snapshot it publishes; the worker drops it.
        // Taking the state lock cannot fail here, so there is no failure text to write.
        for (std::uint64_t presses = 0; (presses = values.WAITING_PRESSES.exchange(0)) != 0;) {
            (void)trigger_cycle(app, std::exchange(early_probe, std::nullopt), presses);
            end_session_after_quick_tap(app);
        }
        values.ACTIVATION_RUNNING.store(false);
        // A press that came after the last take and found the activation still running is this
        // worker's to apply.
        if (values.WAITING_PRESSES.load() == 0) {
            return;
        }
    }
}

void end_session_after_quick_tap(const AppHandle& app) {
    ProcessValues& values = app.values();
    KeyboardState* keyboard = app.platform().keyboard_state;
    const std::uint64_t held_by_session = values.HOLD_MODIFIERS.load(relaxed);
    if (keyboard == nullptr || !values.SESSION_ACTIVE.load(relaxed) || values.CONFIRM_ACTIVE.load(relaxed) ||
        held_by_session == 0) {
        return;
    }
    const std::optional<std::uint64_t> held_now = keyboard->held_modifier_flags();
    // Unknown: the keyboard observer's releases remain the only word.
    if (!held_now || (*held_now & held_by_session) != 0) {
        return;
    }
    // The same request a release makes; the cycle controller ends the session at its next tick.
    atomic_max(values.KEYBOARD_END_REQUESTED_MS, app.clock().current_time_ms());
    wake_cycle_controller(values);
}

} // namespace brindle
