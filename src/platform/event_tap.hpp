#pragma once
// The keyboard event tap: an active observer at the head of the HID event stream for key-down and
// modifier-change events, whose callback may swallow an event. It is made in steps that can each fail
// (the tap, then its run-loop source), then added to the calling thread's run loop and enabled; the
// thread then runs its run loop, which serves the callback on that thread.
//
// The callback runs for every tapped event, so it must take no lock and allocate nothing. Event types,
// key codes and flags use the macOS numbering (key-down 10, flags-changed 12, the virtual key codes and
// Command-style flag bits of platform/key_codes.hpp); the desktop implementation translates from X11.

#include "platform/key_codes.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace brindle {

enum class KeyboardEventType : std::uint32_t {
    KeyDown = 10,
    KeyUp = 11,
    FlagsChanged = 12,
    // The system's notices that it disabled the tap.
    TapDisabledByTimeout = 0xFFFFFFFE,
    TapDisabledByUserInput = 0xFFFFFFFF,
};

enum class TapVerdict : std::uint8_t { Pass, Swallow };

// Receives the event type, the key code and the event's flags; answers whether the event goes on.
using KeyboardTapCallback =
    std::function<TapVerdict(KeyboardEventType type, std::uint16_t key_code, std::uint64_t flags)>;

// A created tap; released when dropped.
class KeyboardEventTap {
  public:
    virtual ~KeyboardEventTap() = default;
    // Makes the run-loop source from the tap; false when none could be made.
    virtual bool create_run_loop_source() = 0;
    // Adds the source to the calling thread's run loop (common modes) and enables the tap.
    virtual void add_to_current_run_loop_and_enable() = 0;
};

class KeyboardEventTaps {
  public:
    virtual ~KeyboardEventTaps() = default;
    // An active tap for key-down and flags-changed events; null when the system refuses one.
    virtual std::unique_ptr<KeyboardEventTap> create_event_tap(KeyboardTapCallback callback) = 0;
    // Runs the calling thread's run loop; returns only when it stops.
    virtual void run_current_run_loop() = 0;
    // Holds the keys a Confirm Paste session swallows (Return, keypad Enter, Escape, Up, Down) back from
    // the focused application, so that the callback's Swallow keeps them from it, or lets them go again;
    // outside a hold those keys are only observed. Holding returns once the keys are held and every key
    // event from before the hold has reached the callback (at most a short moment; at once when no run
    // loop serves a tap). Letting go returns at once and takes effect within moments.
    virtual void hold_confirm_keys(bool held) = 0;
};

} // namespace brindle
