#pragma once
// Synthetic keyboard events: the program's own Command+V and Command+Z. An event is created for one key
// code and direction, given its modifier flags, and posted at the head of the system's input stream.
// Events are released when their owner drops them, right after use.
//
// The desktop implementation posts through XTest and maps the Command flag to the platform's primary
// accelerator (Control), so the focused application receives Ctrl+V and Ctrl+Z.

#include "platform/key_codes.hpp"

#include <cstdint>
#include <memory>

namespace brindle {

enum class KeyDirection : std::uint8_t { Down, Up };

// One created keyboard event, not yet posted.
class SyntheticKeyEvent {
  public:
    virtual ~SyntheticKeyEvent() = default;
    // Replaces the event's modifier flags (the FLAG_* bits of platform/key_codes.hpp).
    virtual void set_flags(std::uint64_t flags) = 0;
};

class SyntheticKeyboard {
  public:
    virtual ~SyntheticKeyboard() = default;
    // Creates a key-down or key-up event for a virtual key code (KEY_V, KEY_Z); null when the system cannot
    // make one.
    virtual std::unique_ptr<SyntheticKeyEvent> create_keyboard_event(std::uint16_t key_code,
                                                                     KeyDirection direction) = 0;
    // Posts the event at the HID level, ahead of every event tap.
    virtual void post_event(const SyntheticKeyEvent& event) = 0;
};

} // namespace brindle
