#pragma once
// ASCII case folding, for texts whose meaning is defined on ASCII letters only (shortcut names, URL
// schemes, file extensions, settings values). Unlike std::tolower it ignores the locale, so a byte of a
// UTF-8 sequence is never changed.

#include <string>
#include <string_view>

namespace brindle {

constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

} // namespace brindle
