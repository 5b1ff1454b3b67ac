#pragma once
// The keyboard numbering every platform implementation speaks to the core: virtual key codes and the
// Command-style modifier flag bits of macOS. The event tap, the synthetic keyboard and the "modifiers held
// now" query translate to and from these; the core never sees a native key code or modifier state.

#include <cstdint>

namespace brindle {

// Virtual key codes the core knows.
inline constexpr std::uint16_t KEY_V = 9;
inline constexpr std::uint16_t KEY_Z = 6;
inline constexpr std::uint16_t KEY_RETURN = 36;
inline constexpr std::uint16_t KEY_KEYPAD_ENTER = 76;
inline constexpr std::uint16_t KEY_ESCAPE = 53;
inline constexpr std::uint16_t KEY_DOWN_ARROW = 125;
inline constexpr std::uint16_t KEY_UP_ARROW = 126;

// Modifier flag bits of keyboard events. On X11, Command is Super (Mod4), Option is Alt (Mod1).
inline constexpr std::uint64_t FLAG_SHIFT = 0x20000;
inline constexpr std::uint64_t FLAG_CONTROL = 0x40000;
inline constexpr std::uint64_t FLAG_OPTION = 0x80000;
inline constexpr std::uint64_t FLAG_COMMAND = 0x100000;
// The four bits above; every other bit of an event's flags is ignored when modifiers are compared.
inline constexpr std::uint64_t MODIFIER_MASK = 0x1E0000;

} // namespace brindle
