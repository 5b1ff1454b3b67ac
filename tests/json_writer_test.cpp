/*
 * Checks append_json_string against a simple per-byte reference escaper. The first test places
 * every byte that needs escaping, and its nearest neighbours that do not, at every offset of a
 * short text cut to several lengths. The second test puts escapable characters on both sides of
 * each 4096-byte boundary of a long text.
 */
#include "lib/text/json_writer.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

// One byte at a time, as JSON defines it.
std::string reference_json_string(std::string_view text) {
    // Escapes quote, backslash and the five control characters that have short forms. Bytes of
    // 0x80 and above pass through unchanged.
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
    return out + "\"";
}

TEST(JsonString, EscapesEveryByteWhereverItFallsInAWord) {
    // Every byte that needs escaping, and its neighbours that do not (0x1F/0x20, 0x21/0x23, 0x5B/0x5D,
    // bytes with the high bit set), at every offset of a long clean text.
    std::vector<unsigned char> specials;
    // Covers all bytes 0x00 to 0x20, so both the control range and the first ordinary byte after
    // it are tested.
    for (int c = 0; c <= 0x20; ++c) {
        specials.push_back(static_cast<unsigned char>(c));
    }
    for (unsigned char c : {0x21, 0x22, 0x23, 0x5B, 0x5C, 0x5D, 0x7F, 0x80, 0xA2, 0xDC, 0xFF}) {
        specials.push_back(c);
    }
    for (unsigned char special : specials) {
        // The special byte goes at each of the 40 positions of a 40-byte text.
        for (std::size_t at = 0; at < 40; ++at) {
            std::string text(39, 'a');
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(special));
            // Prefix lengths 0, 5, …, 40 sometimes end before the special byte, so clean prefixes
            // of many lengths are also compared.
            for (std::size_t length = 0; length <= text.size(); length += 5) {
                const std::string_view piece(text.data(), length);
                std::string out = "x";
                append_json_string(out, piece);
                ASSERT_EQ(out, "x" + reference_json_string(piece)) << int(special) << " at " << at;
            }
        }
    }
}

TEST(JsonString, EscapesAcrossTheBlocksOfALongText) {
    // The text is 12388 bytes long. Even positions get a quote and odd ones a newline, so escapes
    // fall on the first byte, on both sides of the 4096 and 8192 marks, and on the last byte,
    // 12387.
    std::string text(3 * 4096 + 100, 'Q');
    for (std::size_t at : {0u, 4095u, 4096u, 4097u, 8191u, 8192u, 12387u}) {
        text[at] = (at % 2 == 0) ? '"' : '\n';
    }
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, reference_json_string(text));
}

} // namespace
} // namespace brindle
