#pragma once
// Small Unicode helpers over UTF-8 text that is already valid (the pasteboard layer replaces invalid
// sequences before any text reaches the core). Whitespace is the Unicode White_Space property, so a
// text of no-break spaces or ideographic spaces counts as blank just like one of ASCII blanks.

#include <cstddef>
#include <string_view>

namespace brindle {

// True for the 25 code points with the Unicode White_Space property.
constexpr bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the scalar value that starts at `text[pos]` and returns it; `length` gets its byte length.
// The text must be valid UTF-8.
char32_t decode_utf8_at(std::string_view text, std::size_t pos, std::size_t& length);

// True when the text holds nothing but White_Space characters (the empty text included).
bool is_blank(std::string_view text);

} // namespace brindle
