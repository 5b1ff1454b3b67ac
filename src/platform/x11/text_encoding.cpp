#include "platform/x11/text_encoding.hpp"

namespace brindle::x11 {

std::string latin1_to_utf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

std::vector<std::uint8_t> utf8_to_latin1(const std::vector<std::uint8_t>& utf8) {
    std::vector<std::uint8_t> out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::uint8_t b0 = utf8[i];
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        // Two-byte forms of U+0080 to U+00FF are the only ones Latin-1 can hold.
        if ((b0 == 0xC2 || b0 == 0xC3) && i + 1 < utf8.size() && (utf8[i + 1] & 0xC0) == 0x80) {
            out.push_back(static_cast<std::uint8_t>(((b0 & 0x03) << 6) | (utf8[i + 1] & 0x3F)));
            i += 2;
            continue;
        }
        // Skip the rest of this character (its continuation bytes) and write one stand-in for it.
        ++i;
        while (i < utf8.size() && (utf8[i] & 0xC0) == 0x80) {
            ++i;
        }
        out.push_back('?');
    }
    return out;
}

} // namespace brindle::x11
