#pragma once
// Trimming of Unicode white space (the characters with the White_Space property) from UTF-8 text. Texts
// from the page are trimmed this way before they are compared or checked.

#include <string_view>

namespace brindle {

// `text` without its leading and trailing White_Space characters. Bytes that do not form valid UTF-8 are
// never white space, so trimming stops at them.
std::string_view trim_white_space(std::string_view text);

} // namespace brindle
