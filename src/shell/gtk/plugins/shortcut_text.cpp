#include "shell/gtk/plugins/shortcut_text.hpp"

#include "platform/ascii_text.hpp"
#include "platform/shortcut_grammar.hpp"

#include <X11/X.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace brindle::gtk {

namespace {

// The X modifier of each flag bit of the grammar: the Command role is the Super key, so "Shift+Cmd+V"
// leaves the terminals' Ctrl+Shift+V alone, and the keyboard observation sees the same modifiers the grab
// asks for.
std::uint32_t x_modifier_of_flag(std::uint64_t flag) {
    switch (flag) {
    case FLAG_COMMAND:
        return Mod4Mask;
    case FLAG_CONTROL:
        return ControlMask;
    case FLAG_OPTION:
        return Mod1Mask;
    default:
        return ShiftMask;
    }
}

// A key of the grammar as the keysym the grab asks for: a character of the key table is its own Latin-1
// keysym.
std::optional<std::uint32_t> key_symbol(std::string_view lower) {
    if (!shortcut_key_code(lower)) {
        return std::nullopt;
    }
    if (lower == SPACE_KEY_NAME) {
        return XK_space;
    }
    return static_cast<std::uint32_t>(static_cast<unsigned char>(lower[0]));
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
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

// Why Ctrl+V or Ctrl+Z cannot be a shortcut.
std::string paste_or_undo_refusal(std::uint16_t key_code) {
    return key_code == KEY_V
               ? "Ctrl+V is this desktop's paste keystroke, which Brindle sends itself to paste"
               : "Ctrl+Z is this desktop's undo keystroke, which Brindle sends itself to replace a paste";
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
    std::uint64_t flags = 0;
    std::uint16_t key_code = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto piece = pieces[i];
        const std::string lower = ascii_lower(piece);
        const bool last = i + 1 == pieces.size();
        const auto flag = shortcut_modifier_flag(lower);
        if (!last) {
            if (flag) {
                flags |= *flag;
                shortcut.modifiers |= x_modifier_of_flag(*flag);
                continue;
            }
            if (key_symbol(lower)) {
                return std::unexpected(quoted(piece) + " is not a modifier: only one key may follow them");
            }
            return std::unexpected(quoted(piece) + " is not a modifier (use Cmd, Ctrl, Alt or Shift)");
        }
        if (flag) {
            return std::unexpected("it names no key after the modifiers");
        }
        const auto keysym = key_symbol(lower);
        if (!keysym) {
            return std::unexpected(
                quoted(piece) + " is not a key Brindle can cycle with (use a letter, a digit, a punctuation "
                                "key or Space)");
        }
        shortcut.key = *keysym;
        key_code = *shortcut_key_code(lower);
    }
    if (is_paste_or_undo_keystroke(flags, key_code)) {
        return std::unexpected(paste_or_undo_refusal(key_code));
    }
    return shortcut;
}

} // namespace brindle::gtk
