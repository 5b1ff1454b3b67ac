#include "platform/pasteboard.hpp"

namespace brindle {

std::optional<PasteboardText> Pasteboard::text_for_type(PasteboardType type) {
    auto raw = raw_string_for_type(type);
    if (!raw) {
        return std::nullopt;
    }
    return PasteboardText{sanitize_utf8(*raw), raw->size()};
}

std::optional<std::string> Pasteboard::string_for_type(PasteboardType type) {
    auto text = text_for_type(type);
    if (!text) {
        return std::nullopt;
    }
    return std::move(text->utf8);
}

namespace {

// Length of the valid UTF-8 sequence starting at `p`, or 0 when it is invalid; `invalid_length` then gets
// the length of the maximal invalid subpart to replace with one U+FFFD.
std::size_t valid_sequence(const unsigned char* p, std::size_t left, std::size_t& invalid_length) {
    invalid_length = 1;
    const unsigned char b0 = p[0];
    std::size_t need;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 < 0x80) {
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            hi = 0x8F;
        }
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= left) {
            invalid_length = i;
            return 0;
        }
        const unsigned char b = p[i];
        const unsigned char low = i == 1 ? lo : 0x80;
        const unsigned char high = i == 1 ? hi : 0xBF;
        if (b < low || b > high) {
            invalid_length = i;
            return 0;
        }
    }
    return need;
}

} // namespace

std::string sanitize_utf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::string out;
    std::size_t i = 0;
    std::size_t run_start = 0;
    while (i < size) {
        std::size_t invalid_length = 0;
        const std::size_t n = valid_sequence(data + i, size - i, invalid_length);
        if (n > 0) {
            i += n;
            continue;
        }
        if (out.empty() && run_start == 0) {
            out.reserve(size + 8);
        }
        out.append(bytes.data() + run_start, i - run_start);
        out.append("\xEF\xBF\xBD");
        i += invalid_length;
        run_start = i;
    }
    if (run_start == 0) {
        return std::string(bytes); // valid throughout: one copy, no rebuild
    }
    out.append(bytes.data() + run_start, size - run_start);
    return out;
}

} // namespace brindle
