#pragma once
// The process-wide values that live outside the state lock: read and written with atomics so that the
// keyboard observer (which may take no lock) and the other threads can share them. They are members of
// one struct owned by the application handle, not free globals, so every test gets fresh ones.
// Memory order is relaxed unless a value's comment names another.

#include "lib/base/serial_worker.hpp"
#include "lib/base/thread_annotations.hpp"
#include "platform/key_codes.hpp"
#include "shell/geometry.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace brindle {

struct ProcessValues {
    // Keyboard watcher status. The message has its own lock, taken after the state lock, never before.
    std::atomic<bool> KEYBOARD_WATCHER_READY{false};
    std::atomic<bool> INPUT_MONITORING_TRUSTED{false};
    Mutex keyboard_watcher_error_lock;
    std::optional<std::string> KEYBOARD_WATCHER_ERROR GUARDED_BY(keyboard_watcher_error_lock);

    // Session mirrors, written under the state lock, read and written by the keyboard observer without it.
    std::atomic<bool> SESSION_ACTIVE{false};
    std::atomic<bool> CONFIRM_ACTIVE{false};
    std::atomic<std::uint64_t> HOLD_MODIFIERS{0};
    std::atomic<std::int64_t> SELECTION_STEP{0};
    std::atomic<bool> COMMIT_REQUESTED{false};
    std::atomic<bool> CANCEL_REQUESTED{false};
    // Moved on after every request the cycle controller must see, so an idle controller can wait on it
    // instead of waking every period.
    std::atomic<std::uint32_t> CONTROLLER_REQUESTS_POSTED{0};

    // The Confirm Paste keys (lib/cycle/confirm_keys.hpp): whether the platform holds them, and how many
    // cycle steps are between holding them and opening their confirm session. The lock is taken alone,
    // never while the state lock is held.
    Mutex confirm_keys_lock;
    bool confirm_keys_held GUARDED_BY(confirm_keys_lock) = false;
    int confirm_openings GUARDED_BY(confirm_keys_lock) = 0;

    // Keyboard observation.
    std::atomic<std::uint64_t> KEYBOARD_END_REQUESTED_MS{0};
    std::atomic<std::uint64_t> LAST_KEYBOARD_END_MS{0};
    std::atomic<std::uint64_t> SYNTHETIC_KEYS_UNTIL_MS{0};

    // The first registered shortcut as the keyboard observer recognises it; -1 means none.
    // The default shortcut is Shift+Command+V.
    std::atomic<std::int64_t> SHORTCUT_KEY_CODE{KEY_V};
    std::atomic<std::uint64_t> SHORTCUT_MODIFIERS{FLAG_SHIFT | FLAG_COMMAND};

    // Shortcut presses.
    std::atomic<bool> SHORTCUT_SPAWN_GUARD{false};
    std::atomic<std::uint64_t> LAST_SHORTCUT_MS{0};
    std::atomic<bool> ACTIVATION_RUNNING{false};
    // Presses that got past the 120 ms rule and wait for the running activation, which applies them
    // after its own step.
    std::atomic<std::uint64_t> WAITING_PRESSES{0};

    // Overlay.
    std::atomic<std::uint64_t> OVERLAY_GENERATION{0};
    std::atomic<bool> OVERLAY_VISIBLE{false};
    Mutex overlay_position_lock; // never taken while the state lock is held
    std::optional<PhysicalPosition> OVERLAY_POSITION GUARDED_BY(overlay_position_lock);

    // Caret probe: true while a probe thread runs (cleared with release ordering).
    std::atomic<bool> PROBE_RUNNING{false};

    // Clipboard.
    std::atomic<bool> CLIPBOARD_READ_IN_PROGRESS{false};
    // The thread every clipboard read runs on; the read flag keeps it to one read at a time.
    SerialWorker clipboard_reader;
    std::atomic<std::int64_t> LAST_CHANGE_COUNT{0};

    // Main window; KEEP_VISIBLE_UNTIL_MS is only touched on the main thread.
    std::atomic<std::uint64_t> KEEP_VISIBLE_UNTIL_MS{0};
    std::atomic<std::uint64_t> LAST_MAIN_HIDE_MS{0};
    // The native window that had the keyboard focus before the main window last showed (0: none), where
    // the page's paste buttons paste. Main thread only.
    std::atomic<std::uintptr_t> FOCUS_BEFORE_MAIN{0};
    // Where the main window's bottom edge was put when it opened above a status-bar icon at the bottom of
    // a monitor (physical pixels, and that monitor's scale), so that growing with its page keeps the edge
    // there instead of covering the icon; MAIN_BOTTOM_Y is INT32_MIN otherwise. Main thread only.
    std::atomic<std::int32_t> MAIN_BOTTOM_X{0};
    std::atomic<std::int32_t> MAIN_BOTTOM_Y{INT32_MIN};
    std::atomic<double> MAIN_BOTTOM_SCALE{1};
    // Where the window's top edge was put when it opened at any other icon, and the lowest its bottom edge
    // may come on that monitor, so that growing with its page keeps it on screen; MAIN_TOP_Y is INT32_MIN
    // otherwise. The scale is MAIN_BOTTOM_SCALE. Main thread only.
    std::atomic<std::int32_t> MAIN_TOP_X{0};
    std::atomic<std::int32_t> MAIN_TOP_Y{INT32_MIN};
    std::atomic<std::int32_t> MAIN_TOP_LIMIT_Y{0};
    std::atomic<std::int32_t> MAIN_BOTTOM_LIMIT_Y{0};
};

// The memory order of every process-wide value that names no other.
inline constexpr auto relaxed = std::memory_order_relaxed;

// a + b, held at the largest value instead of wrapping: deadlines far in the future stay in the future.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Raises `value` to at least `candidate` (an atomic maximum); it never moves backwards.
inline void atomic_max(std::atomic<std::uint64_t>& value, std::uint64_t candidate) {
    std::uint64_t seen = value.load(std::memory_order_relaxed);
    while (seen < candidate && !value.compare_exchange_weak(seen, candidate, std::memory_order_relaxed)) {
    }
}

// Whether a request waits for the cycle controller's next tick.
inline bool controller_request_pending(const ProcessValues& values) {
    return values.CANCEL_REQUESTED.load(std::memory_order_relaxed) ||
           values.COMMIT_REQUESTED.load(std::memory_order_relaxed) ||
           values.SELECTION_STEP.load(std::memory_order_relaxed) != 0 ||
           values.KEYBOARD_END_REQUESTED_MS.load(std::memory_order_relaxed) != 0;
}

// Called after leaving a request: wakes a controller that waits for one. Takes no lock.
inline void wake_cycle_controller(ProcessValues& values) {
    values.CONTROLLER_REQUESTS_POSTED.fetch_add(1, std::memory_order_release);
    values.CONTROLLER_REQUESTS_POSTED.notify_one();
}

} // namespace brindle
