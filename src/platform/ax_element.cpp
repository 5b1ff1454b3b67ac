/*
 * Builds immutable accessibility values and reads them back by kind. Each factory pairs a Kind tag
 * with the matching variant alternative. Some readers check the tag, while others look straight at
 * the variant. Only the four geometry kinds take a decoding flag, which the geometry readers
 * honour.
 */
#include "platform/ax_element.hpp"

namespace brindle {

AxValueRef AxValue::string(std::string bytes) {
    return AxValueRef(new AxValue(Kind::String, std::move(bytes), AxDecoding::Decodes));
}
AxValueRef AxValue::boolean(bool value) {
    return AxValueRef(new AxValue(Kind::Boolean, value, AxDecoding::Decodes));
}
AxValueRef AxValue::array(std::vector<AxValueRef> entries) {
    return AxValueRef(new AxValue(Kind::Array, std::move(entries), AxDecoding::Decodes));
}
AxValueRef AxValue::element(AxElementRef element) {
    return AxValueRef(new AxValue(Kind::Element, std::move(element), AxDecoding::Decodes));
}
AxValueRef AxValue::range(AxRange range, AxDecoding decoding) {
    return AxValueRef(new AxValue(Kind::Range, range, decoding));
}
AxValueRef AxValue::rect(AxRect rect, AxDecoding decoding) {
    return AxValueRef(new AxValue(Kind::Rect, rect, decoding));
}
AxValueRef AxValue::point(AxPoint point, AxDecoding decoding) {
    return AxValueRef(new AxValue(Kind::Point, point, decoding));
}
AxValueRef AxValue::size(AxSize size, AxDecoding decoding) {
    return AxValueRef(new AxValue(Kind::Size, size, decoding));
}
AxValueRef AxValue::other() {
    return AxValueRef(new AxValue(Kind::Other, std::monostate{}, AxDecoding::Decodes));
}

// Gives the type number for each geometry kind. String, boolean, array, element and other values
// all give Illegal.
AxValueType AxValue::value_type() const {
    switch (kind_) {
    case Kind::Point:
        return AxValueType::Point;
    case Kind::Size:
        return AxValueType::Size;
    case Kind::Rect:
        return AxValueType::Rect;
    case Kind::Range:
        return AxValueType::Range;
    default:
        return AxValueType::Illegal;
    }
}

// Reads the variant directly, with no tag check, because only boolean() stores a bool.
std::optional<bool> AxValue::boolean_value() const {
    if (const bool* value = std::get_if<bool>(&data_)) {
        return *value;
    }
    return std::nullopt;
}

// The pointer is borrowed and stays valid only while this value is held.
AxElement* AxValue::element_value() const {
    const AxElementRef* element = std::get_if<AxElementRef>(&data_);
    return element == nullptr ? nullptr : element->get();
}

// The tag check lets std::get<T> succeed, since each geometry factory stores its own type. A value
// built with Fails yields nothing; for example, rect({0,0,10,10}, AxDecoding::Fails) gives no
// rect.
template <typename T> std::optional<T> AxValue::decoded(Kind kind) const {
    if (kind_ != kind || decoding_ == AxDecoding::Fails) {
        return std::nullopt;
    }
    return std::get<T>(data_);
}

std::optional<AxRange> AxValue::range_value() const {
    return decoded<AxRange>(Kind::Range);
}
std::optional<AxRect> AxValue::rect_value() const {
    return decoded<AxRect>(Kind::Rect);
}
std::optional<AxPoint> AxValue::point_value() const {
    return decoded<AxPoint>(Kind::Point);
}
std::optional<AxSize> AxValue::size_value() const {
    return decoded<AxSize>(Kind::Size);
}

} // namespace brindle
