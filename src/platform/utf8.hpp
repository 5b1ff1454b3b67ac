#pragma once
// The one UTF-8 decoder of Brindle, strict as the Unicode standard defines well-formed UTF-8: no
// overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequences and no stray continuation
// bytes. The interface layer uses it to hand the core only valid text (the pasteboard's strings); the
// core uses it wherever it walks a text by characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace brindle {

// One step through a text: a Unicode scalar value and the length of its sequence, or an ill-formed
// sequence and the length of its maximal subpart (1 to 3 bytes), which U+FFFD replaces.
struct Utf8Step {
    char32_t scalar = 0; // U+FFFD for an ill-formed sequence
    std::size_t length = 0;
    bool valid = false;
};

// Decodes the sequence that starts at `text[pos]`; `pos` must lie inside the text.
Utf8Step decode_utf8(std::string_view text, std::size_t pos);

// True when the whole text is well-formed UTF-8 (the empty text included).
bool is_valid_utf8(std::string_view text);

// Replaces every ill-formed sequence with U+FFFD, one per maximal subpart.
std::string sanitize_utf8(std::string_view bytes);

} // namespace brindle
