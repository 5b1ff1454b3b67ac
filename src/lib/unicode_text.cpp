#include "lib/unicode_text.hpp"

namespace brindle {

char32_t decode_utf8_at(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    // A truncated sequence cannot come from the pasteboard layer; stepping over it as one replacement
    // character keeps a caller that was handed raw bytes from reading past the end.
    const std::size_t need = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    if (pos + need > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    if (b0 < 0xE0) {
        length = 2;
        return (char32_t(b0 & 0x1F) << 6) | (byte(1) & 0x3F);
    }
    if (b0 < 0xF0) {
        length = 3;
        return (char32_t(b0 & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    }
    length = 4;
    return (char32_t(b0 & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) | (char32_t(byte(2) & 0x3F) << 6) |
           (byte(3) & 0x3F);
}

bool is_blank(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 0;
        if (!is_unicode_white_space(decode_utf8_at(text, pos, length))) {
            return false;
        }
        pos += length;
    }
    return true;
}

} // namespace brindle
