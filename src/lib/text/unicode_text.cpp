/*
 * Tests and trims Unicode White_Space in UTF-8, stepping one decoded sequence at a time through
 * decode_utf8. A sequence the decoder marks invalid never counts as white space, so blank tests
 * fail at it and trimming stops at it.
 */
#include "lib/text/unicode_text.hpp"

#include "platform/utf8.hpp"

namespace brindle {

namespace {

bool white_space_at(std::string_view text, std::size_t pos, std::size_t& length) {
    const Utf8Step step = decode_utf8(text, pos);
    length = step.length;
    return step.valid && is_white_space(step.scalar);
}

} // namespace

bool is_blank(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 0;
        if (!white_space_at(text, pos, length)) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t length = 0;
    while (begin < text.size() && white_space_at(text, begin, length)) {
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // The last sequence starts at most three continuation bytes before the last byte.
        std::size_t start = end - 1;
        // Walks back over continuation bytes, at most three and never below `begin`.
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        // The sequence must end exactly at `end`. Example: "a\xC2\xA0" backs up from index 2 to 1,
        // decodes U+00A0 of length 2, and trims to "a".
        if (!white_space_at(text, start, length) || start + length != end) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace brindle
