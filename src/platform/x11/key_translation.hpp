#pragma once
// The one translation between X11 keys and the numbering the core speaks: macOS virtual key codes (the
// keys of the ANSI layout, found here through the keysym a key produces) and the Command-style flag
// bits. The modifier table: Shift is Shift, Control is Control, Option is Mod1 (Alt) and Command is Mod4
// (Super), read from the server's modifier map; the other modifiers (Lock, Num Lock, Mod3, Mod5) have no
// flag of their own.

#include "platform/key_codes.hpp"

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace brindle::x11 {

// The code reported for a key that has no macOS counterpart; it equals no key the core knows.
inline constexpr std::uint16_t NO_MAC_KEY = 0xFFFF;

// The macOS virtual key code of a keysym (letters in either case), NO_MAC_KEY when there is none.
std::uint16_t mac_key_code(KeySym keysym);
// The keysym a macOS virtual key code stands for (letters in lower case), NoSymbol when unknown.
KeySym keysym_of_mac_key(std::uint16_t code);

// A set of X key codes (0 to 255).
struct KeySet {
    std::array<std::uint64_t, 4> bits{};
    bool has(unsigned code) const { return code < 256 && ((bits[code / 64] >> (code % 64)) & 1) != 0; }
    void set(unsigned code, bool on) {
        if (code >= 256) {
            return;
        }
        const std::uint64_t bit = std::uint64_t{1} << (code % 64);
        bits[code / 64] = on ? (bits[code / 64] | bit) : (bits[code / 64] & ~bit);
    }
};

// The key set of XQueryKeymap's answer.
KeySet key_set_of_keymap(const char keys[32]);

// The parts of the server's keyboard map the keyboard facilities need, read at once and again after
// every mapping change.
struct KeyboardMap {
    std::array<std::uint16_t, 256> mac_code{};
    // For each key code of the modifier map: the X modifier mask of its row (0 for other keys).
    std::array<std::uint8_t, 256> modifier_mask{};
    // Lock keys (Caps Lock, Num Lock and the like): pressing one toggles a state, so holding it means
    // nothing to a keystroke.
    std::array<bool, 256> is_lock_key{};
    // The first key code of each modifier row, to press a modifier nobody holds (0 when the row is empty).
    std::array<KeyCode, 8> first_key_of_row{};

    bool is_modifier(unsigned code) const { return code < 256 && modifier_mask[code] != 0; }
    // The core's flag bits of the X modifier mask `mask`.
    static std::uint64_t flags_of_mask(unsigned mask);
    // The core's flag bits for the modifier keys held in `down`.
    std::uint64_t flags_of_keys(const KeySet& down) const;
};

KeyboardMap read_keyboard_map(Display* display);

} // namespace brindle::x11
