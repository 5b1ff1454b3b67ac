/*
 * Turns accessibility reads of one element into diagnostic texts. Most public functions read their
 * attribute through copy_ax_attribute and report the error code beside either a value, "nil" or a
 * decode failure. Numbers pass through format_one_decimal and rectangles through rect_text.
 * Strings pass through optional_text, which escapes quotes, backslashes and non-printable
 * characters with the help of printable, append_utf8 and hex_escape. Nothing is kept between
 * calls, so two texts about the same element may come from reads at different moments.
 */
#include "lib/overlay/probe_text.hpp"

#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace brindle {

namespace {

// Control, format, separator (other than the space) and private-use characters and noncharacters: what
// a diagnostic line shows escaped rather than as it is.
bool printable(std::int32_t cp) {
    // Both ends are inclusive, so a one-code-point span has first equal to last.
    struct Span {
        std::int32_t first;
        std::int32_t last;
    };
    // The spans are searched one by one. A code point in none of them, and not caught by the check
    // below, counts as printable.
    static constexpr Span hidden[] = {
        {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},   {0x061C, 0x061C},
        {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},    {0x08E2, 0x08E2},   {0x1680, 0x1680},
        {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x2064},   {0x2066, 0x206F},
        {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
        {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
    };
    // Masking with 0xFFFE catches the last two code points of every plane with one test. For
    // example, 0x1FFFE and 0x1FFFF both give 0xFFFE.
    if ((cp & 0xFFFE) == 0xFFFE) {
        return false;
    }
    return std::none_of(std::begin(hidden), std::end(hidden),
                        [cp](const Span& s) { return cp >= s.first && cp <= s.last; });
}

// Encodes a scalar by size class: below 0x80 it takes one byte, below 0x800 two, below 0x10000
// three, and otherwise four. For 0xE9 this gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, std::int32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// "\u{<hex>}", lower-case digits.
std::string hex_escape(std::int32_t cp) {
    // Sixteen bytes hold any 32-bit value in hex, which needs at most eight digits and a sign.
    std::array<char, 16> hex{};
    const auto r = std::to_chars(hex.data(), hex.data() + hex.size(), cp, 16);
    return "\\u{" + std::string(hex.data(), r.ptr) + "}";
}

// Every text starts with this, so the error code is shown even when a value was read.
std::string error_part(std::int32_t error) {
    return "error=" + std::to_string(error);
}

} // namespace

std::string describe_ax_array(AxElement& element, std::string_view name) {
    const AxAttributeResult read = copy_ax_attribute(element, name);
    // No value at all: the error code is still reported, whatever it was.
    if (!read.value) {
        return error_part(read.error) + " value=nil";
    }
    // Any value that is not an array falls through to "not_array".
    if (const auto* entries = read.value->array_entries()) {
        return error_part(read.error) + " count=" + std::to_string(entries->size());
    }
    return error_part(read.error) + " value=not_array";
}

std::string format_one_decimal(double value) {
    // Infinities and NaN are spelled out here. NaN gives "NaN" whatever its sign.
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (std::isnan(value)) {
        return "NaN";
    }
    // Fixed notation with a precision is exact: the digits come from the exact binary value, and a tie
    // is rounded to the even digit.
    std::array<char, 400> buffer{};
    // The 400-byte buffer fits the widest fixed-notation double, about 309 integer digits plus a
    // sign, a point and one decimal. For example, 0.35 is stored slightly below 0.35 and gives
    // "0.3", while 0.25 is an exact tie and also gives "0.2".
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    return std::string(buffer.data(), result.ptr);
}

std::string rect_text(const AnchorRect& rect) {
    // A rectangle {10, 20.25, 3, 4} gives "x=10.0 y=20.2 w=3.0 h=4.0".
    return "x=" + format_one_decimal(rect.x) + " y=" + format_one_decimal(rect.y) +
           " w=" + format_one_decimal(rect.width) + " h=" + format_one_decimal(rect.height);
}

std::string rect_or_none(const std::optional<AnchorRect>& rect) {
    return rect ? rect_text(*rect) : "none";
}

std::string optional_text(const std::optional<std::string>& text) {
    if (!text) {
        // An absent text gives None, which stays distinct from an empty one, shown as Some("").
        return "None";
    }
    std::string out = "Some(\"";
    // The index moves by the decoded length, or by one byte when decoding fails, so the loop
    // always advances.
    for (std::size_t i = 0; i < text->size();) {
        const Utf8Step step = decode_utf8(*text, i);
        if (!step.valid) {
            // Texts reaching here are valid UTF-8; a stray byte is shown by its value all the same.
            out += hex_escape(static_cast<unsigned char>((*text)[i]));
            ++i;
            continue;
        }
        i += step.length;
        const auto cp = static_cast<std::int32_t>(step.scalar);
        switch (cp) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (printable(cp)) {
                // A printable character is written back as UTF-8 unchanged, so "é" stays "é".
                append_utf8(out, cp);
            } else {
                out += hex_escape(cp);
            }
        }
    }
    out += "\")";
    return out;
}

AxPidResult read_pid(AxElement& element) {
    const AxPidResult read = element.pid();
    // The pid is zeroed unless the read succeeded, so a failed read never passes on a stale
    // number.
    return {read.error, read.error == AX_SUCCESS ? read.pid : 0};
}

std::string selected_range_text(AxElement& element) {
    const AxAttributeResult read = copy_ax_attribute(element, AX_SELECTED_TEXT_RANGE);
    const std::string error = error_part(read.error);
    if (!read.value) {
        return error + " value=nil";
    }
    // A value of the wrong kind reports its numeric type code.
    if (read.value->value_type() != AxValueType::Range) {
        return error + " wrong_type=" + std::to_string(static_cast<std::uint32_t>(read.value->value_type()));
    }
    const auto range = read.value->range_value();
    if (!range) {
        return error + " decode_failed";
    }
    return error + " location=" + std::to_string(range->location) +
           " length=" + std::to_string(range->length);
}

std::string selected_bounds_text(AxElement& element) {
    const AxAttributeResult selection = copy_ax_attribute(element, AX_SELECTED_TEXT_RANGE);
    // The bounds read needs the selected range as its parameter. If there is no usable range, this
    // text stops here without an error code.
    if (selection.error != AX_SUCCESS || !selection.value) {
        return "selected_range_missing";
    }
    const auto attribute = make_ax_name(AX_BOUNDS_FOR_RANGE);
    if (!attribute) {
        return "bounds_attr_create_failed";
    }
    // A parameterized read, with the selection value as its argument.
    const AxAttributeResult bounds = element.copy_parameterized_attribute_value(*attribute, *selection.value);
    if (bounds.error != AX_SUCCESS || !bounds.value) {
        return error_part(bounds.error) + " rect=none";
    }
    // accept_ax_rect may still reject the value; rect_or_none then prints "none".
    return "error=0 rect=" + rect_or_none(accept_ax_rect(*bounds.value));
}

std::string frame_text(AxElement& element) {
    const AxAttributeResult read = copy_ax_attribute(element, AX_FRAME);
    const std::string error = error_part(read.error);
    if (!read.value) {
        return error + " value=nil";
    }
    // A frame value that accept_ax_rect rejects shows as "none" after the error.
    return error + " " + rect_or_none(accept_ax_rect(*read.value));
}

std::string position_text(AxElement& element) {
    const AxAttributeResult read = copy_ax_attribute(element, AX_POSITION);
    const std::string error = error_part(read.error);
    if (!read.value) {
        return error + " value=nil";
    }
    const auto point = read.value->point_value();
    // Non-finite coordinates count the same as a point that could not be decoded.
    if (!point || !std::isfinite(point->x) || !std::isfinite(point->y)) {
        return error + " value=decode_failed";
    }
    return error + " x=" + format_one_decimal(point->x) + " y=" + format_one_decimal(point->y);
}

std::string size_text(AxElement& element) {
    const AxAttributeResult read = copy_ax_attribute(element, AX_SIZE);
    const std::string error = error_part(read.error);
    if (!read.value) {
        return error + " value=nil";
    }
    const auto size = read.value->size_value();
    // As with the position, a non-finite width or height counts as a decode failure.
    if (!size || !std::isfinite(size->width) || !std::isfinite(size->height)) {
        return error + " value=decode_failed";
    }
    return error + " w=" + format_one_decimal(size->width) + " h=" + format_one_decimal(size->height);
}

std::string focused_child_text(AxElement& element) {
    const AxAttributeResult read = copy_ax_attribute(element, AX_FOCUSED_UI_ELEMENT);
    const std::string error = error_part(read.error);
    if (!read.value) {
        return error + " value=nil";
    }
    AxElement& child = element_of(*read.value);
    // Only the child's role and subrole are read. Either one, when missing, shows as None.
    return error + " role=" + optional_text(copy_ax_string(child, AX_ROLE)) +
           " subrole=" + optional_text(copy_ax_string(child, AX_SUBROLE));
}

} // namespace brindle
