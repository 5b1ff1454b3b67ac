#pragma once
// The accessibility tree of other applications, shaped after the calls the caret probe makes: attribute
// reads that keep their error code next to the value, parameterised attribute reads, the process id, and
// the kinds of value the probe looks at. The desktop implementation answers from the accessibility bus;
// tests build a tree from a fixture.
//
// Ownership cannot leak: elements and values are reference-counted handles that release themselves when
// the last holder lets go. A value copied out of an attribute belongs to the reader; an element taken out
// of an array value is borrowed from that array and lives as long as the array value is held.
//
// Reads are answered by the other application and may be slow; they are made only on the probe thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brindle {

class AxElement;
class AxValue;
using AxElementRef = std::shared_ptr<AxElement>;
using AxValueRef = std::shared_ptr<const AxValue>;

// Accessibility error codes as the system numbers them; 0 is success.
inline constexpr std::int32_t AX_SUCCESS = 0;
inline constexpr std::int32_t AX_ERROR_FAILURE = -25200;
inline constexpr std::int32_t AX_ERROR_ILLEGAL_ARGUMENT = -25201;
inline constexpr std::int32_t AX_ERROR_INVALID_ELEMENT = -25202;
inline constexpr std::int32_t AX_ERROR_CANNOT_COMPLETE = -25204;
inline constexpr std::int32_t AX_ERROR_ATTRIBUTE_UNSUPPORTED = -25205;
inline constexpr std::int32_t AX_ERROR_NO_VALUE = -25212;
inline constexpr std::int32_t AX_ERROR_PARAMETERIZED_ATTRIBUTE_UNSUPPORTED = -25213;

struct AxRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const AxRange&, const AxRange&) = default;
};
struct AxPoint {
    double x = 0;
    double y = 0;
};
struct AxSize {
    double width = 0;
    double height = 0;
};
struct AxRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The numbers of the geometry value types; every other kind of value has the illegal type 0.
enum class AxValueType : std::uint32_t { Illegal = 0, Point = 1, Size = 2, Rect = 3, Range = 4 };

// Whether a geometry value can be decoded into its numbers (a malformed value from the system cannot).
enum class AxDecoding : std::uint8_t { Decodes, Fails };

// One immutable attribute value.
class AxValue {
  public:
    enum class Kind : std::uint8_t { String, Boolean, Array, Element, Range, Rect, Point, Size, Other };

    static AxValueRef string(std::string bytes);
    static AxValueRef boolean(bool value);
    // Entries may be null, as the system's arrays may hold null entries.
    static AxValueRef array(std::vector<AxValueRef> entries);
    static AxValueRef element(AxElementRef element);
    static AxValueRef range(AxRange range, AxDecoding decoding = AxDecoding::Decodes);
    static AxValueRef rect(AxRect rect, AxDecoding decoding = AxDecoding::Decodes);
    static AxValueRef point(AxPoint point, AxDecoding decoding = AxDecoding::Decodes);
    static AxValueRef size(AxSize size, AxDecoding decoding = AxDecoding::Decodes);
    // A value of a kind the probe does not read (a number, a dictionary, ...).
    static AxValueRef other();

    [[nodiscard]] Kind kind() const { return kind_; }
    // The geometry type number, Illegal for every kind that is not a geometry value.
    [[nodiscard]] AxValueType value_type() const;

    // The text as the system gave it (not necessarily valid UTF-8); nothing for another kind.
    [[nodiscard]] const std::string* string_value() const { return std::get_if<std::string>(&data_); }
    [[nodiscard]] std::optional<bool> boolean_value() const;
    // The entries of an array; nothing for another kind.
    [[nodiscard]] const std::vector<AxValueRef>* array_entries() const {
        return std::get_if<std::vector<AxValueRef>>(&data_);
    }
    // The element of an element value; null for another kind.
    [[nodiscard]] AxElement* element_value() const;
    // Each decodes a geometry value of its own type; nothing for another type or when decoding fails.
    [[nodiscard]] std::optional<AxRange> range_value() const;
    [[nodiscard]] std::optional<AxRect> rect_value() const;
    [[nodiscard]] std::optional<AxPoint> point_value() const;
    [[nodiscard]] std::optional<AxSize> size_value() const;

  private:
    using Data = std::variant<std::monostate, std::string, bool, std::vector<AxValueRef>, AxElementRef,
                              AxRange, AxRect, AxPoint, AxSize>;
    AxValue(Kind kind, Data data, AxDecoding decoding)
        : kind_(kind), data_(std::move(data)), decoding_(decoding) {}
    template <typename T> std::optional<T> decoded(Kind kind) const;

    Kind kind_;
    Data data_;
    AxDecoding decoding_;
};

// What an attribute read gives: the error code and, independently, a value (the system may give both).
struct AxAttributeResult {
    std::int32_t error = AX_SUCCESS;
    AxValueRef value;
};

struct AxPidResult {
    std::int32_t error = AX_SUCCESS;
    std::int32_t pid = 0;
};

// One element of another application's accessibility tree.
class AxElement {
  public:
    virtual ~AxElement() = default;
    virtual AxAttributeResult copy_attribute_value(std::string_view attribute) = 0;
    virtual AxAttributeResult copy_parameterized_attribute_value(std::string_view attribute,
                                                                 const AxValue& parameter) = 0;
    virtual AxPidResult pid() = 0;
};

// The entry point of the tree.
class AccessibilityTree {
  public:
    virtual ~AccessibilityTree() = default;
    // The system-wide element, from which the focused application and element are read; null when the
    // accessibility service cannot be reached.
    virtual AxElementRef create_system_wide_element() = 0;
};

} // namespace brindle
