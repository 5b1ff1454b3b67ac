/*
 * Encodes bytes as standard Base64 text and decodes such text back to bytes. The encoder grows the
 * output string to its final size once, writes each whole 3-byte group with two lookups in a table
 * of character pairs, and finishes with one padded group. The decoder refuses a length that is not
 * a multiple of four, sizes its result from the trailing padding, and turns each character back
 * into 6 bits through a reverse table.
 */
#include "lib/text/base64.hpp"

#include <array>
#include <cstring>

namespace brindle {

namespace {

// A character's index here is its 6-bit value; both tables below are built from it at compile
// time.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit value as its two output characters, so one lookup writes two characters.
constexpr std::array<char, 4096 * 2> pair_table = [] {
    std::array<char, 4096 * 2> table{};
    for (int i = 0; i < 4096; ++i) {
        // Example: i = 65 gives i >> 6 = 1 and i & 0x3F = 1, so the pair is "BB".
        table[2 * i] = alphabet[i >> 6];
        table[2 * i + 1] = alphabet[i & 0x3F];
    }
    return table;
}();

// Every character's 6-bit value, or -1 for a character outside the alphabet ("=" included).
constexpr std::array<std::int8_t, 256> value_table = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i) {
        // The cast keeps characters above 0x7F from giving a negative index.
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}();

// Only the last two characters are looked at; an "=" earlier in the text is refused later by the
// decoder.
std::size_t padding_of(std::string_view text) {
    if (text.ends_with("==")) {
        return 2;
    }
    return text.ends_with('=') ? 1 : 0;
}

} // namespace

std::size_t base64_decoded_length(std::string_view text) {
    if (text.size() % 4 != 0) {
        return 0;
    }
    // Example: "TWE=" has 4 characters and one "=", so 4 / 4 * 3 - 1 = 2 bytes.
    return text.size() / 4 * 3 - padding_of(text);
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const std::size_t padding = padding_of(text);
    // The decode loop writes exactly this many bytes: three for each full group and one less per
    // "=" in the last.
    std::vector<std::uint8_t> bytes(base64_decoded_length(text));
    std::uint8_t* dst = bytes.data();
    for (std::size_t at = 0; at < text.size(); at += 4) {
        // Padding stands only at the end: elsewhere "=" is outside the alphabet and refused.
        const std::size_t real = at + 4 == text.size() ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padding positions count as zero bits, so every group still fills 24 bits.
            const std::int8_t value = k < real ? value_table[static_cast<unsigned char>(text[at + k])] : 0;
            if (value < 0) {
                return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Four real characters give three bytes, three give two, two give one; shifts of 16, 8 and
        // 0 take them from the top.
        for (std::size_t k = 0; k + 1 < real; ++k) {
            *dst++ = static_cast<std::uint8_t>(group >> (16 - 8 * k));
        }
    }
    return bytes;
}

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t start = out.size();
    // Example: 5 bytes need (5 + 2) / 3 * 4 = 8 characters.
    out.resize(start + base64_length(bytes.size()));
    char* dst = out.data() + start;
    const std::uint8_t* src = bytes.data();
    std::size_t left = bytes.size();

    while (left >= 3) {
        const std::uint32_t group = (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
        // Example: "Man" is 0x4D616E; its upper 12 bits 0x4D6 give "TW", its lower 12 bits give
        // "Fu".
        std::memcpy(dst, &pair_table[2 * (group >> 12)], 2);
        std::memcpy(dst + 2, &pair_table[2 * (group & 0xFFF)], 2);
        src += 3;
        dst += 4;
        left -= 3;
    }
    // One remaining byte gives 8 bits: two characters, then two "=".
    if (left == 1) {
        const std::uint32_t group = std::uint32_t(src[0]) << 16;
        dst[0] = alphabet[group >> 18];
        dst[1] = alphabet[(group >> 12) & 0x3F];
        dst[2] = '=';
        dst[3] = '=';
    } else if (left == 2) {
        // Two remaining bytes give 16 bits: three characters, then one "=".
        const std::uint32_t group = (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8);
        dst[0] = alphabet[group >> 18];
        dst[1] = alphabet[(group >> 12) & 0x3F];
        dst[2] = alphabet[(group >> 6) & 0x3F];
        dst[3] = '=';
    }
}

} // namespace brindle
