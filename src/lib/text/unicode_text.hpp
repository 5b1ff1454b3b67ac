#pragma once
// Unicode helpers over UTF-8 text, on the one strict decoder of platform/utf8.hpp. Whitespace is the
// Unicode White_Space property, so a text of no-break or ideographic spaces counts as blank, and is
// trimmed, just like one of ASCII blanks.

#include <string_view>

namespace brindle {

// The 25 code points with the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// True when the text holds nothing but White_Space characters (the empty text included); an ill-formed
// byte is not White_Space.
bool is_blank(std::string_view text);

// The part of `text` without leading and trailing White_Space. Ill-formed bytes are kept, and trimming
// stops at them.
std::string_view trim_white_space(std::string_view text);

} // namespace brindle
