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

} // namespace brindle
