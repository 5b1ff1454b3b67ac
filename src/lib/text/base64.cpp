#include "lib/text/base64.hpp"

#include <array>
#include <cstring>

namespace brindle {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit value as its two output characters, so one lookup writes two characters.
constexpr std::array<char, 4096 * 2> pair_table = [] {
    std::array<char, 4096 * 2> table{};
    for (int i = 0; i < 4096; ++i) {
        table[2 * i] = alphabet[i >> 6];
        table[2 * i + 1] = alphabet[i & 0x3F];
    }
    return table;
}();

} // namespace

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t start = out.size();
    out.resize(start + base64_length(bytes.size()));
    char* dst = out.data() + start;
    const std::uint8_t* src = bytes.data();
    std::size_t left = bytes.size();

    while (left >= 3) {
        const std::uint32_t group = (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
        std::memcpy(dst, &pair_table[2 * (group >> 12)], 2);
        std::memcpy(dst + 2, &pair_table[2 * (group & 0xFFF)], 2);
        src += 3;
        dst += 4;
        left -= 3;
    }
    if (left == 1) {
        const std::uint32_t group = std::uint32_t(src[0]) << 16;
        dst[0] = alphabet[group >> 18];
        dst[1] = alphabet[(group >> 12) & 0x3F];
        dst[2] = '=';
        dst[3] = '=';
    } else if (left == 2) {
        const std::uint32_t group = (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8);
        dst[0] = alphabet[group >> 18];
        dst[1] = alphabet[(group >> 12) & 0x3F];
        dst[2] = alphabet[(group >> 6) & 0x3F];
        dst[3] = '=';
    }
}

} // namespace brindle
