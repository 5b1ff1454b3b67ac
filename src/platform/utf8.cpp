#include "platform/utf8.hpp"

namespace brindle {

Utf8Step decode_utf8(std::string_view text, std::size_t pos) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t left = text.size() - pos;
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    std::size_t need = 0;
    char32_t value = 0;
    // The range of the second byte; later bytes are always 0x80 to 0xBF. The narrower ranges after E0,
    // ED, F0 and F4 shut out overlong forms, surrogates and values above U+10FFFF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        value = b0 & 0x0F;
        lo = b0 == 0xE0 ? 0xA0 : 0x80;
        hi = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        value = b0 & 0x07;
        lo = b0 == 0xF0 ? 0x90 : 0x80;
        hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0xFFFD, 1, false};
    }
    for (std::size_t i = 1; i < need; ++i) {
        const unsigned char low = i == 1 ? lo : 0x80;
        const unsigned char high = i == 1 ? hi : 0xBF;
        if (i >= left || p[i] < low || p[i] > high) {
            return {0xFFFD, i, false}; // the lead and the continuation bytes that fitted
        }
        value = (value << 6) | (p[i] & 0x3F);
    }
    return {value, need, true};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Step step = decode_utf8(text, pos);
        if (!step.valid) {
            return false;
        }
        pos += step.length;
    }
    return true;
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    std::size_t pos = 0;
    std::size_t run_start = 0; // start of the valid bytes not yet copied
    bool replaced = false;
    while (pos < bytes.size()) {
        const Utf8Step step = decode_utf8(bytes, pos);
        if (!step.valid) {
            if (!replaced) {
                out.reserve(bytes.size() + 8);
                replaced = true;
            }
            out.append(bytes.substr(run_start, pos - run_start));
            out.append("\xEF\xBF\xBD");
            run_start = pos + step.length;
        }
        pos += step.length;
    }
    if (!replaced) {
        return std::string(bytes); // valid throughout: one copy, no rebuild
    }
    out.append(bytes.substr(run_start));
    return out;
}

} // namespace brindle
