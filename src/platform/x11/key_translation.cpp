#include "platform/x11/key_translation.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <utility>

namespace brindle::x11 {

namespace {

struct KeyEntry {
    KeySym keysym;
    std::uint16_t code;
};

// macOS virtual key codes of the ANSI layout and the keysyms of the same keys. Keypad keys appear with
// both their Num Lock and their plain keysym.
constexpr KeyEntry KEYS[] = {
    {XK_a, 0},
    {XK_s, 1},
    {XK_d, 2},
    {XK_f, 3},
    {XK_h, 4},
    {XK_g, 5},
    {XK_z, 6},
    {XK_x, 7},
    {XK_c, 8},
    {XK_v, 9},
    {XK_section, 10},
    {XK_b, 11},
    {XK_q, 12},
    {XK_w, 13},
    {XK_e, 14},
    {XK_r, 15},
    {XK_y, 16},
    {XK_t, 17},
    {XK_1, 18},
    {XK_2, 19},
    {XK_3, 20},
    {XK_4, 21},
    {XK_6, 22},
    {XK_5, 23},
    {XK_equal, 24},
    {XK_9, 25},
    {XK_7, 26},
    {XK_minus, 27},
    {XK_8, 28},
    {XK_0, 29},
    {XK_bracketright, 30},
    {XK_o, 31},
    {XK_u, 32},
    {XK_bracketleft, 33},
    {XK_i, 34},
    {XK_p, 35},
    {XK_Return, 36},
    {XK_l, 37},
    {XK_j, 38},
    {XK_apostrophe, 39},
    {XK_k, 40},
    {XK_semicolon, 41},
    {XK_backslash, 42},
    {XK_comma, 43},
    {XK_slash, 44},
    {XK_n, 45},
    {XK_m, 46},
    {XK_period, 47},
    {XK_Tab, 48},
    {XK_ISO_Left_Tab, 48},
    {XK_space, 49},
    {XK_grave, 50},
    {XK_BackSpace, 51},
    {XK_Escape, 53},
    {XK_Super_R, 54},
    {XK_Super_L, 55},
    {XK_Shift_L, 56},
    {XK_Caps_Lock, 57},
    {XK_Alt_L, 58},
    {XK_Meta_L, 58},
    {XK_Control_L, 59},
    {XK_Shift_R, 60},
    {XK_Alt_R, 61},
    {XK_Meta_R, 61},
    {XK_ISO_Level3_Shift, 61},
    {XK_Control_R, 62},
    {XK_F17, 64},
    {XK_KP_Decimal, 65},
    {XK_KP_Delete, 65},
    {XK_KP_Multiply, 67},
    {XK_KP_Add, 69},
    {XK_Num_Lock, 71},
    {XK_Clear, 71},
    {XK_KP_Divide, 75},
    {XK_KP_Enter, 76},
    {XK_KP_Subtract, 78},
    {XK_F18, 79},
    {XK_F19, 80},
    {XK_KP_Equal, 81},
    {XK_KP_0, 82},
    {XK_KP_Insert, 82},
    {XK_KP_1, 83},
    {XK_KP_End, 83},
    {XK_KP_2, 84},
    {XK_KP_Down, 84},
    {XK_KP_3, 85},
    {XK_KP_Next, 85},
    {XK_KP_4, 86},
    {XK_KP_Left, 86},
    {XK_KP_5, 87},
    {XK_KP_Begin, 87},
    {XK_KP_6, 88},
    {XK_KP_Right, 88},
    {XK_KP_7, 89},
    {XK_KP_Home, 89},
    {XK_F20, 90},
    {XK_KP_8, 91},
    {XK_KP_Up, 91},
    {XK_KP_9, 92},
    {XK_KP_Prior, 92},
    {XK_F5, 96},
    {XK_F6, 97},
    {XK_F7, 98},
    {XK_F3, 99},
    {XK_F8, 100},
    {XK_F9, 101},
    {XK_F11, 103},
    {XK_F13, 105},
    {XK_F16, 106},
    {XK_F14, 107},
    {XK_F10, 109},
    {XK_F12, 111},
    {XK_F15, 113},
    {XK_Help, 114},
    {XK_Insert, 114},
    {XK_Home, 115},
    {XK_Prior, 116},
    {XK_Delete, 117},
    {XK_F4, 118},
    {XK_End, 119},
    {XK_F2, 120},
    {XK_Next, 121},
    {XK_F1, 122},
    {XK_Left, 123},
    {XK_Right, 124},
    {XK_Down, 125},
    {XK_Up, 126},
};

bool is_lock_keysym(KeySym keysym) {
    return keysym == XK_Caps_Lock || keysym == XK_Shift_Lock || keysym == XK_Num_Lock ||
           keysym == XK_Scroll_Lock || keysym == XK_ISO_Lock;
}

} // namespace

std::uint16_t mac_key_code(KeySym keysym) {
    KeySym lower = keysym;
    KeySym upper = keysym;
    XConvertCase(keysym, &lower, &upper);
    for (const KeyEntry& entry : KEYS) {
        if (entry.keysym == lower) {
            return entry.code;
        }
    }
    return NO_MAC_KEY;
}

KeySym keysym_of_mac_key(std::uint16_t code) {
    for (const KeyEntry& entry : KEYS) {
        if (entry.code == code) {
            return entry.keysym; // the first entry of a code is its plain keysym
        }
    }
    return NoSymbol;
}

KeySet key_set_of_keymap(const char keys[32]) {
    KeySet set;
    for (unsigned code = 0; code < 256; ++code) {
        set.set(code, ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1) != 0);
    }
    return set;
}

std::uint64_t KeyboardMap::flags_of_mask(unsigned mask) {
    std::uint64_t flags = 0;
    if ((mask & ShiftMask) != 0) {
        flags |= FLAG_SHIFT;
    }
    if ((mask & ControlMask) != 0) {
        flags |= FLAG_CONTROL;
    }
    if ((mask & Mod1Mask) != 0) {
        flags |= FLAG_OPTION;
    }
    if ((mask & Mod4Mask) != 0) {
        flags |= FLAG_COMMAND;
    }
    return flags;
}

std::uint64_t KeyboardMap::flags_of_keys(const KeySet& down) const {
    unsigned mask = 0;
    for (unsigned word = 0; word < 4; ++word) {
        std::uint64_t bits = down.bits[word];
        while (bits != 0) {
            const unsigned code = word * 64 + static_cast<unsigned>(__builtin_ctzll(bits));
            bits &= bits - 1;
            mask |= modifier_mask[code];
        }
    }
    return flags_of_mask(mask);
}

KeyboardMap read_keyboard_map(Display* display) {
    KeyboardMap map;
    map.mac_code.fill(NO_MAC_KEY);
    int min_code = 8;
    int max_code = 255;
    XDisplayKeycodes(display, &min_code, &max_code);
    for (int code = min_code; code <= max_code && code < 256; ++code) {
        const auto key = static_cast<KeyCode>(code);
        const KeySym plain = XkbKeycodeToKeysym(display, key, 0, 0);
        std::uint16_t mac = mac_key_code(plain);
        if (mac == NO_MAC_KEY) {
            mac = mac_key_code(XkbKeycodeToKeysym(display, key, 0, 1));
        }
        map.mac_code[static_cast<std::size_t>(code)] = mac;
        map.is_lock_key[static_cast<std::size_t>(code)] = is_lock_keysym(plain);
    }
    if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
        for (int row = 0; row < 8; ++row) {
            for (int i = 0; i < modifiers->max_keypermod; ++i) {
                const KeyCode code = modifiers->modifiermap[row * modifiers->max_keypermod + i];
                if (code == 0) {
                    continue;
                }
                map.modifier_mask[code] |= static_cast<std::uint8_t>(1u << row);
                if (map.first_key_of_row[static_cast<std::size_t>(row)] == 0 && !map.is_lock_key[code]) {
                    map.first_key_of_row[static_cast<std::size_t>(row)] = code;
                }
            }
        }
        XFreeModifiermap(modifiers);
    }
    return map;
}

} // namespace brindle::x11
