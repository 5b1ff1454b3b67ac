#pragma once
// The one grammar of shortcut texts ("Shift+Cmd+V": names joined by "+"), shared by everything that reads
// one: the core (the key and modifiers the keyboard observer recognises), the global-shortcut plug-in (the
// key grab) and the page's recorder, which takes the same tables from web/src/shortcutGrammar.ts, a file
// generated from this one (a test checks that it matches). A text the core reads one way is therefore never
// grabbed another way, and the recorder offers only shortcuts that can cycle.
//
// Names are compared after their ASCII letters are lower-cased. The modifier words map to the keyboard
// flag bits of platform/key_codes.hpp; on X11 the Command role is the Super key. The keys are the
// characters of the key table (the US layout, by position) and "space"; nothing else names a key.

#include "platform/key_codes.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brindle {

struct ShortcutModifierWord {
    std::string_view word;
    std::uint64_t flag;
};

inline constexpr std::array<ShortcutModifierWord, 9> SHORTCUT_MODIFIER_WORDS{{
    {"cmd", FLAG_COMMAND},
    {"command", FLAG_COMMAND},
    {"meta", FLAG_COMMAND},
    {"commandorcontrol", FLAG_COMMAND},
    {"ctrl", FLAG_CONTROL},
    {"control", FLAG_CONTROL},
    {"shift", FLAG_SHIFT},
    {"alt", FLAG_OPTION},
    {"option", FLAG_OPTION},
}};

// The virtual key codes of the US ANSI layout: each row's characters take the codes of its range in
// order.
struct ShortcutKeyRow {
    std::uint16_t first_code;
    std::string_view characters;
};

inline constexpr std::array<ShortcutKeyRow, 6> SHORTCUT_KEY_ROWS{{
    {0, "asdfhgzxcv"},
    {11, "bqweryt"},
    {18, "123465=97-80"},
    {30, "]ou[ip"},
    {37, "lj'k;\\,/nm."},
    {50, "`"},
}};

inline constexpr std::string_view SPACE_KEY_NAME = "space";
inline constexpr std::uint16_t KEY_SPACE = 49;

// The flag bit of a lower-cased modifier word, or nothing for any other name.
constexpr std::optional<std::uint64_t> shortcut_modifier_flag(std::string_view lower) {
    for (const auto& m : SHORTCUT_MODIFIER_WORDS) {
        if (m.word == lower) {
            return m.flag;
        }
    }
    return std::nullopt;
}

// The key code of a one-character key name (after lower-casing), or nothing for a character that names
// no key.
constexpr std::optional<std::uint16_t> key_code_for_character(char character) {
    for (const auto& row : SHORTCUT_KEY_ROWS) {
        const auto at = row.characters.find(character);
        if (at != std::string_view::npos) {
            return static_cast<std::uint16_t>(row.first_code + at);
        }
    }
    return std::nullopt;
}

// The key code of a lower-cased key name: "space" or one character of the key table.
constexpr std::optional<std::uint16_t> shortcut_key_code(std::string_view lower) {
    if (lower == SPACE_KEY_NAME) {
        return KEY_SPACE;
    }
    if (lower.size() == 1) {
        return key_code_for_character(lower[0]);
    }
    return std::nullopt;
}

// The paste and undo keystrokes of this desktop (Ctrl+V, Ctrl+Z), which Brindle posts itself to paste and to
// replace a paste. A shortcut made of one of them would take Brindle's own keystroke for a press (and the
// user's paste or undo everywhere else), so no grammar reader accepts one as a shortcut.
inline constexpr std::uint64_t PASTE_KEYSTROKE_FLAGS = FLAG_CONTROL;

constexpr bool is_paste_or_undo_keystroke(std::uint64_t flags, std::uint16_t key_code) {
    return (flags & MODIFIER_MASK) == PASTE_KEYSTROKE_FLAGS && (key_code == KEY_V || key_code == KEY_Z);
}

} // namespace brindle
