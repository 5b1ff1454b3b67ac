#pragma once
// The keyboard activity watcher: one long-lived thread that asks for Input Monitoring, installs the
// keyboard event tap and then serves its callback for the life of the process.
//
// The callback is the program's only view of the keyboard while a paste session runs. It takes no lock
// and allocates nothing: it reads the session mirrors and the recognised shortcut, and leaves requests
// (commit, cancel, selection steps, keyboard end) in process-wide values for the cycle controller to
// apply under the state lock at its next tick. The only events it swallows are the picker keys of a
// Confirm Paste session.
//
// This module also owns the watcher's status values, which the snapshot shows and on which capture and
// pasting depend.

#include "lib/base/app.hpp"
#include "platform/event_tap.hpp"
#include "platform/key_codes.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace brindle {

inline constexpr const char* RESTART_AFTER_INPUT_MONITORING_TEXT =
    "Restart Brindle after enabling Input Monitoring.";
inline constexpr const char* KEYBOARD_WATCHER_UNAVAILABLE_STATUS =
    "Keyboard interruption watcher is unavailable.";

struct KeyboardWatcherStatus {
    bool ready = false;
    bool trusted = false;
    std::optional<std::string> error;
};

enum class InputMonitoring : std::uint8_t { NotTrusted, Trusted };

// Thread body. Returns only when access is refused, the tap or its run-loop source cannot be made, or
// the run loop returns.
void watch_keyboard_activity(const AppHandle& app);

// The tap callback: decides by the event type; the result lets the event through or swallows it.
TapVerdict on_keyboard_event(const AppHandle& app, KeyboardEventType event_type, std::uint16_t key_code,
                             std::uint64_t flags);

// Stores ready, then trusted, then, under the message lock, the error text (absent clears it). Never
// called with the state lock held, so the message lock is never taken before it.
void set_keyboard_watcher_status(ProcessValues& values, KeyboardWatcherStatus status);

// Marks the watcher as failed: status values, shortcuts paused, status and error texts, snapshot. It
// neither ends a running session nor touches the overlay.
void report_keyboard_watcher_unavailable(const AppHandle& app, InputMonitoring trusted,
                                         const std::string& message);

} // namespace brindle
