/*
 * Wraps each implementation's raw text read so the core receives only valid UTF-8, and gives the
 * defaults of a pasteboard that cannot wait for changes, restore whole contents or tell when a
 * write was read.
 */
#include "platform/pasteboard.hpp"

namespace brindle {

std::optional<PasteboardText> Pasteboard::text_for_type(PasteboardType type) {
    auto raw = raw_string_for_type(type);
    if (!raw) {
        return std::nullopt;
    }
    // The offered size comes from the raw bytes, because replacement can grow the text: one
    // invalid byte becomes the three bytes of U+FFFD.
    return PasteboardText{sanitize_utf8(*raw), raw->size()};
}

std::optional<std::string> Pasteboard::string_for_type(PasteboardType type) {
    auto text = text_for_type(type);
    if (!text) {
        return std::nullopt;
    }
    return std::move(text->utf8);
}

bool Pasteboard::wait_for_change(std::int64_t /*seen*/, std::uint64_t /*timeout_ms*/) {
    return false;
}

bool Pasteboard::set_contents(const PasteboardContents& /*contents*/) {
    return false;
}

bool Pasteboard::wait_until_requested(std::uint64_t /*timeout_ms*/) {
    return true;
}

} // namespace brindle
