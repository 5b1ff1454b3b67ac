#pragma once
// Trimming of Unicode White_Space at both ends of a UTF-8 text. Shortcut texts from the page and the
// output of system tools are trimmed this way, so a no-break or ideographic space around a name counts
// as space just as a blank does.

#include <string_view>

namespace brindle {

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// The part of `text` without leading and trailing White_Space. Bytes that are not valid UTF-8 are kept.
std::string_view trim_white_space(std::string_view text);

} // namespace brindle
