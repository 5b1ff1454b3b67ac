#include "lib/white_space.hpp"

#include <cstdint>

namespace brindle {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the White_Space character that starts at `at`, or 0 when none starts there. Every White_Space
// character is at most three bytes long in UTF-8.
std::size_t white_space_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return is_white_space(lead) ? 1 : 0;
    }
    if ((lead & 0xE0) == 0xC0 && left >= 2 && is_continuation(byte(1))) {
        const char32_t c = (char32_t{lead} & 0x1F) << 6 | (byte(1) & 0x3F);
        return c >= 0x80 && is_white_space(c) ? 2 : 0;
    }
    if ((lead & 0xF0) == 0xE0 && left >= 3 && is_continuation(byte(1)) && is_continuation(byte(2))) {
        const char32_t c = (char32_t{lead} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
        return c >= 0x800 && is_white_space(c) ? 3 : 0;
    }
    return 0;
}

} // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = white_space_at(text, begin);
        if (length == 0) {
            break;
        }
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // A White_Space character ends at `end` when it starts one, two or three bytes before it.
        std::size_t length = 0;
        for (std::size_t n = 1; n <= 3 && n <= end - begin; ++n) {
            if (white_space_at(text, end - n) == n) {
                length = n;
                break;
            }
        }
        if (length == 0) {
            break;
        }
        end -= length;
    }
    return text.substr(begin, end - begin);
}

} // namespace brindle
