/*
 * Trims Unicode White_Space from both ends of UTF-8 text with its own decoder. The front loop
 * decodes forward until a sequence is ill-formed or not White_Space. The back loop finds where the
 * last sequence starts by skipping continuation bytes backwards, then decodes it forward and keeps
 * it unless it is well-formed, ends exactly at the current end and is White_Space.
 */
#include "lib/text_trim.hpp"

#include <cstdint>
#include <optional>

namespace brindle {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Decodes the sequence starting at `at`; nothing when it is not a well-formed sequence.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return Decoded{lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The lead byte's high bits choose the length and its low bits start the value; a continuation
    // byte or a lead of 0xF8 and above is refused.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence that would run past the text is refused instead of read.
    if (at + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Example: 0xE3 0x80 0x80 builds 3, then 0xC0, then 0x3000, the ideographic space.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    return Decoded{value, length};
}

// The start of the UTF-8 sequence that ends just before `end` (at most four bytes back).
std::size_t sequence_start_before(std::string_view text, std::size_t end) {
    // Callers pass end >= 1, so end - 1 does not wrap.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

} // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decode_at(text, begin);
        if (!decoded || !is_white_space(decoded->code_point)) {
            break;
        }
        begin += decoded->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = sequence_start_before(text, end);
        // A start below `begin` would reach into the part already trimmed from the front.
        if (start < begin) {
            break;
        }
        const auto decoded = decode_at(text, start);
        // A stray continuation byte decodes to nothing, and a sequence that is longer than the
        // bytes left before `end` fails the end check; either stops trimming there.
        if (!decoded || start + decoded->length != end || !is_white_space(decoded->code_point)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace brindle
