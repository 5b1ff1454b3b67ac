/*
 * Turns helper requests and attribute values into flat byte messages and back. WireWriter appends
 * fixed-size numbers in native byte order, length-prefixed strings and tagged values, and
 * WireReader consumes them from the front of a view. Attribute values are written as a tag byte
 * and a payload, so the reader can rebuild them. Elements cross as 64-bit handles mapped by
 * caller-supplied functions on each side. encode_request and decode_request fix the field order of
 * a request, so the order of reads must mirror the order of writes.
 */
#include "platform/x11/atspi_wire.hpp"

#include <cstring>

namespace brindle::x11 {

namespace {

// The byte written before every value; the reader switches on it, so both ends must number these
// the same, and any byte above 9 decodes to nothing.
enum class Tag : std::uint8_t {
    Null = 0,
    String = 1,
    Boolean = 2,
    Array = 3,
    Element = 4,
    Range = 5,
    Rect = 6,
    Point = 7,
    Size = 8,
    Other = 9,
};

// Arrays hold elements or strings, never arrays of arrays beyond this.
constexpr int MAX_VALUE_DEPTH = 4;

// Turns the flag byte the writer stores (1 when the optional held a value) back into the value's
// decoding state.
AxDecoding decoding_of(bool decodes) {
    return decodes ? AxDecoding::Decodes : AxDecoding::Fails;
}

} // namespace

// An empty view's data pointer may be null, so the zero-size return keeps such a pointer away from
// memcpy.
void WireWriter::raw(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    const std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    std::memcpy(bytes_.data() + at, data, size);
}

// A 32-bit length and then the bytes with no terminator, e.g. "AXRole" is 4 length bytes followed
// by 6 characters.
void WireWriter::text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    raw(value.data(), value.size());
}

// Writes a tag byte and then that kind's payload; arrays recurse entry by entry, and an empty
// reference writes only the Null tag.
void WireWriter::value(const AxValueRef& value,
                       const std::function<std::uint64_t(const AxValueRef&)>& handle_of) {
    if (!value) {
        u8(static_cast<std::uint8_t>(Tag::Null));
        return;
    }
    switch (value->kind()) {
    case AxValue::Kind::String:
        u8(static_cast<std::uint8_t>(Tag::String));
        text(*value->string_value());
        return;
    case AxValue::Kind::Boolean:
        u8(static_cast<std::uint8_t>(Tag::Boolean));
        // A boolean that holds no value is written as false.
        u8(value->boolean_value().value_or(false) ? 1 : 0);
        return;
    case AxValue::Kind::Array: {
        u8(static_cast<std::uint8_t>(Tag::Array));
        const auto& entries = *value->array_entries();
        u32(static_cast<std::uint32_t>(entries.size()));
        for (const auto& entry : entries) {
            this->value(entry, handle_of);
        }
        return;
    }
    case AxValue::Kind::Element:
        u8(static_cast<std::uint8_t>(Tag::Element));
        u64(handle_of(value));
        return;
    // Location and length are written even when the range is absent (as zeros) so the payload is
    // always 17 bytes and the reader needs no branch; the first byte tells presence.
    case AxValue::Kind::Range: {
        const auto range = value->range_value();
        u8(static_cast<std::uint8_t>(Tag::Range));
        u8(range ? 1 : 0);
        i64(range ? range->location : 0);
        i64(range ? range->length : 0);
        return;
    }
    case AxValue::Kind::Rect: {
        // Same scheme as ranges: a presence byte, then all four coordinates, zeros when absent.
        const auto rect = value->rect_value().value_or(AxRect{});
        u8(static_cast<std::uint8_t>(Tag::Rect));
        u8(value->rect_value() ? 1 : 0);
        f64(rect.x);
        f64(rect.y);
        f64(rect.width);
        f64(rect.height);
        return;
    }
    case AxValue::Kind::Point: {
        const auto point = value->point_value().value_or(AxPoint{});
        u8(static_cast<std::uint8_t>(Tag::Point));
        u8(value->point_value() ? 1 : 0);
        f64(point.x);
        f64(point.y);
        return;
    }
    case AxValue::Kind::Size: {
        const auto size = value->size_value().value_or(AxSize{});
        u8(static_cast<std::uint8_t>(Tag::Size));
        u8(value->size_value() ? 1 : 0);
        f64(size.width);
        f64(size.height);
        return;
    }
    // Other carries no payload, only its tag.
    case AxValue::Kind::Other:
        u8(static_cast<std::uint8_t>(Tag::Other));
        return;
    }
}

// Copies instead of casting because fields inside a datagram have no alignment. A short read
// empties the rest, so every later read fails as well.
template <typename T> std::optional<T> WireReader::raw() {
    if (rest_.size() < sizeof(T)) {
        rest_ = {};
        return std::nullopt;
    }
    T value;
    std::memcpy(&value, rest_.data(), sizeof(T));
    rest_.remove_prefix(sizeof(T));
    return value;
}

std::optional<std::uint8_t> WireReader::u8() {
    return raw<std::uint8_t>();
}
std::optional<std::uint32_t> WireReader::u32() {
    return raw<std::uint32_t>();
}
std::optional<std::int32_t> WireReader::i32() {
    return raw<std::int32_t>();
}
std::optional<std::uint64_t> WireReader::u64() {
    return raw<std::uint64_t>();
}
std::optional<std::int64_t> WireReader::i64() {
    return raw<std::int64_t>();
}
std::optional<double> WireReader::f64() {
    return raw<double>();
}

// A length larger than what remains fails and empties the reader, e.g. a length of 100 with 20
// bytes left.
std::optional<std::string> WireReader::text() {
    const auto size = u32();
    if (!size || *size > rest_.size()) {
        rest_ = {};
        return std::nullopt;
    }
    std::string value(rest_.substr(0, *size));
    rest_.remove_prefix(*size);
    return value;
}

// The tag is consumed before the depth check, and the top level is depth 0, so values nested up to
// depth 4 decode and a fifth level down fails.
std::optional<AxValueRef> WireReader::value(const std::function<AxElementRef(std::uint64_t)>& element_of,
                                            int depth) {
    const auto tag = u8();
    if (!tag || depth > MAX_VALUE_DEPTH) {
        return std::nullopt;
    }
    switch (static_cast<Tag>(*tag)) {
    case Tag::Null:
        return AxValueRef();
    case Tag::String:
        if (auto bytes = text()) {
            return AxValue::string(std::move(*bytes));
        }
        return std::nullopt;
    case Tag::Boolean:
        if (const auto flag = u8()) {
            return AxValue::boolean(*flag != 0);
        }
        return std::nullopt;
    case Tag::Array: {
        const auto count = u32();
        // Every entry takes at least its tag's byte: a count beyond the message is malformed.
        if (!count || *count > rest_.size()) {
            return std::nullopt;
        }
        std::vector<AxValueRef> entries;
        // Bounded by the check above, so a forged count can reserve no more entries than the
        // message has bytes.
        entries.reserve(*count);
        for (std::uint32_t i = 0; i < *count; ++i) {
            auto entry = value(element_of, depth + 1);
            if (!entry) {
                return std::nullopt;
            }
            entries.push_back(std::move(*entry));
        }
        return AxValue::array(std::move(entries));
    }
    case Tag::Element: {
        const auto handle = u64();
        if (!handle) {
            return std::nullopt;
        }
        // A handle the caller cannot turn into an element fails the whole value, including any
        // array that holds it.
        AxElementRef element = element_of(*handle);
        if (!element) {
            return std::nullopt;
        }
        return AxValue::element(std::move(element));
    }
    case Tag::Range: {
        const auto decodes = u8();
        const auto location = i64();
        const auto length = i64();
        if (!decodes || !location || !length) {
            return std::nullopt;
        }
        return AxValue::range({*location, *length}, decoding_of(*decodes != 0));
    }
    case Tag::Rect: {
        const auto decodes = u8();
        const auto x = f64();
        const auto y = f64();
        const auto width = f64();
        const auto height = f64();
        if (!decodes || !x || !y || !width || !height) {
            return std::nullopt;
        }
        return AxValue::rect({*x, *y, *width, *height}, decoding_of(*decodes != 0));
    }
    case Tag::Point: {
        const auto decodes = u8();
        const auto x = f64();
        const auto y = f64();
        if (!decodes || !x || !y) {
            return std::nullopt;
        }
        return AxValue::point({*x, *y}, decoding_of(*decodes != 0));
    }
    case Tag::Size: {
        const auto decodes = u8();
        const auto width = f64();
        const auto height = f64();
        if (!decodes || !width || !height) {
            return std::nullopt;
        }
        return AxValue::size({*width, *height}, decoding_of(*decodes != 0));
    }
    case Tag::Other:
        return AxValue::other();
    }
    // Reached for a tag byte outside the enum.
    return std::nullopt;
}

// Fixed layout: id, op, element handle, attribute, range flag, location, length; the range fields
// are always present, so a request is at least 34 bytes.
std::vector<std::uint8_t> encode_request(const WireRequest& request) {
    WireWriter writer;
    writer.u32(request.id);
    writer.u8(static_cast<std::uint8_t>(request.op));
    writer.u64(request.element);
    writer.text(request.attribute);
    writer.u8(request.range ? 1 : 0);
    writer.i64(request.range ? request.range->location : 0);
    writer.i64(request.range ? request.range->length : 0);
    return writer.bytes();
}

// Every field must read and the bytes must end exactly after length, so trailing bytes fail. Ops
// outside SystemWide through Release are refused, which rejects Hello. Location and length are
// ignored when the flag is 0.
std::optional<WireRequest> decode_request(std::string_view bytes) {
    WireReader reader(bytes);
    WireRequest request;
    const auto id = reader.u32();
    const auto op = reader.u8();
    const auto element = reader.u64();
    auto attribute = reader.text();
    const auto has_range = reader.u8();
    const auto location = reader.i64();
    const auto length = reader.i64();
    if (!id || !op || !element || !attribute || !has_range || !location || !length || !reader.at_end() ||
        *op < static_cast<std::uint8_t>(WireOp::SystemWide) ||
        *op > static_cast<std::uint8_t>(WireOp::Release)) {
        return std::nullopt;
    }
    request.id = *id;
    request.op = static_cast<WireOp>(*op);
    request.element = *element;
    request.attribute = std::move(*attribute);
    if (*has_range != 0) {
        request.range = AxRange{*location, *length};
    }
    return request;
}

} // namespace brindle::x11
