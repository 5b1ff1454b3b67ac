#include "shell/gtk/plugins/shortcut_text.hpp"

#include <X11/X.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace brindle::gtk {

namespace {

struct ModifierWord {
    std::string_view word;
    std::uint32_t mask;
};

// The program's one modifier table: the Command role is the Super key, so "Shift+Cmd+V" leaves the
// terminals' Ctrl+Shift+V alone, and the keyboard observation sees the same modifiers the grab asks for.
// The words are exactly those the core's keystroke table knows, so a text the core reads one way is never
// grabbed another way.
constexpr std::array<ModifierWord, 9> MODIFIER_WORDS{{
    {"cmd", Mod4Mask},
    {"command", Mod4Mask},
    {"commandorcontrol", Mod4Mask},
    {"meta", Mod4Mask},
    {"ctrl", ControlMask},
    {"control", ControlMask},
    {"alt", Mod1Mask},
    {"option", Mod1Mask},
    {"shift", ShiftMask},
}};

struct NamedKey {
    std::string_view name;
    std::uint32_t keysym;
};

constexpr std::array<NamedKey, 21> NAMED_KEYS{{
    {"space", XK_space},         {"tab", XK_Tab},        {"enter", XK_Return},
    {"return", XK_Return},       {"escape", XK_Escape},  {"esc", XK_Escape},
    {"backspace", XK_BackSpace}, {"delete", XK_Delete},  {"insert", XK_Insert},
    {"home", XK_Home},           {"end", XK_End},        {"pageup", XK_Page_Up},
    {"pagedown", XK_Page_Down},  {"up", XK_Up},          {"down", XK_Down},
    {"left", XK_Left},           {"right", XK_Right},    {"arrowup", XK_Up},
    {"arrowdown", XK_Down},      {"arrowleft", XK_Left}, {"arrowright", XK_Right},
}};

// Single characters that name a key: their Latin-1 keysym is the character itself.
constexpr std::string_view CHARACTER_KEYS = "abcdefghijklmnopqrstuvwxyz0123456789`-=[]\\;',./";

constexpr int FUNCTION_KEY_COUNT = 24;

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::optional<std::uint32_t> modifier_mask(std::string_view lower) {
    for (const auto& m : MODIFIER_WORDS) {
        if (m.word == lower) {
            return m.mask;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> function_key(std::string_view lower) {
    if (lower.size() < 2 || lower.size() > 3 || lower[0] != 'f') {
        return std::nullopt;
    }
    int number = 0;
    for (const char c : lower.substr(1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
    }
    // "F01" is not a key name: only the plain numbers are.
    if (lower[1] == '0' || number < 1 || number > FUNCTION_KEY_COUNT) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(XK_F1 + number - 1);
}

std::optional<std::uint32_t> key_symbol(std::string_view lower) {
    if (lower.size() == 1 && CHARACTER_KEYS.find(lower[0]) != std::string_view::npos) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(lower[0]));
    }
    for (const auto& k : NAMED_KEYS) {
        if (k.name == lower) {
            return k.keysym;
        }
    }
    return function_key(lower);
}

// Built by appending: GCC 12 takes "'" + std::string(...) at -O2 for an overlapping copy.
std::string quoted(std::string_view word) {
    std::string out;
    out.reserve(word.size() + 2);
    out.push_back('\'');
    out.append(word);
    out.push_back('\'');
    return out;
}

} // namespace

std::expected<Shortcut, std::string> parse_shortcut_text(std::string_view text) {
    if (trim(text).empty()) {
        return std::unexpected("the shortcut is empty");
    }
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto end = text.find('+', start);
        pieces.push_back(trim(text.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }

    if (std::find(pieces.begin(), pieces.end(), std::string_view{}) != pieces.end()) {
        return std::unexpected("a name is missing before or after a \"+\"");
    }

    Shortcut shortcut;
    shortcut.text = std::string(text);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto piece = pieces[i];
        const std::string lower = ascii_lower(piece);
        const bool last = i + 1 == pieces.size();
        if (!last) {
            if (const auto mask = modifier_mask(lower)) {
                shortcut.modifiers |= *mask;
                continue;
            }
            if (key_symbol(lower)) {
                return std::unexpected(quoted(piece) + " is not a modifier: only one key may follow them");
            }
            return std::unexpected(quoted(piece) + " is not a modifier (use Cmd, Ctrl, Alt or Shift)");
        }
        if (modifier_mask(lower)) {
            return std::unexpected("it names no key after the modifiers");
        }
        const auto keysym = key_symbol(lower);
        if (!keysym) {
            return std::unexpected(quoted(piece) + " is not a key name");
        }
        shortcut.key = *keysym;
    }
    return shortcut;
}

} // namespace brindle::gtk
