/*
 * Reads accessibility attributes from an AxElement and turns them into a caret rectangle or into
 * diagnostic text. Attribute names pass make_ax_name before any element is asked; caret_rect asks
 * for the bounds of the selected text range and, for an empty selection, of a neighbouring
 * character, while find_descendant_caret and scan_children_for_caret call each other to walk the
 * focused element and the child lists under a depth limit and one shared budget. Each rectangle
 * caret_rect returns comes through accept_ax_rect. The *_text functions render one attribute read
 * each as a log fragment, and append_position_log writes such lines only when
 * POSITION_LOG_VARIABLE holds an enabling value.
 */
#include "lib/ax_geometry.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace brindle {

namespace {

// Floors applied by accept_ax_rect through at_least: a rect of width -0.5 and height 4 comes out
// with width 1 (max of 0.5 and 1) and height 18.
constexpr double MIN_WIDTH = 1;
constexpr double MIN_HEIGHT = 18;

// What the system answers when it is handed something that is not an element.
class NotAnElement final : public AxElement {
  public:
    // Each call fails with AX_ERROR_ILLEGAL_ARGUMENT and no value, so a caret search handed a
    // non-element ends there with nullopt instead of dereferencing null.
    AxAttributeResult copy_attribute_value(std::string_view) override {
        return {AX_ERROR_ILLEGAL_ARGUMENT, {}};
    }
    AxAttributeResult copy_parameterized_attribute_value(std::string_view, const AxValue&) override {
        return {AX_ERROR_ILLEGAL_ARGUMENT, {}};
    }
    AxPidResult pid() override { return {AX_ERROR_ILLEGAL_ARGUMENT, 0}; }
};

// Decodes one code point of valid-or-not UTF-8 at `i`; -1 for an invalid sequence.
std::int32_t decode_utf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // Leads 0xC0 and 0xC1 (overlong two-byte forms), bare continuation bytes and leads above 0xF4
    // fall to the final else. Example: C3 A9 takes extra = 1, cp = 0x03, then (0x03 << 6) | 0x29 =
    // 0xE9, which is at least 0x80, so i advances by 2.
    std::size_t extra = 0;
    std::int32_t cp = 0;
    std::int32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return -1;
    }
    // A sequence cut off by the end of the text fails here; on any -1 return i is left at the lead
    // byte, so a caller that keeps scanning must step past it itself, as optional_text does.
    if (i + extra >= text.size()) {
        return -1;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Catches what the lead check lets through: overlong three- and four-byte forms (E0 80 80
    // gives 0, below 0x800), values past 0x10FFFF from an F4 lead, and surrogates (ED A0 80 gives
    // 0xD800).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return -1;
    }
    i += extra + 1;
    return cp;
}

// Stops at the first invalid sequence; an empty text counts as valid.
bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (decode_utf8(text, i) < 0) {
            return false;
        }
    }
    return true;
}

// Control, format, separator (other than the space) and private-use characters and noncharacters: what
// a diagnostic line shows escaped rather than as it is.
bool printable(std::int32_t cp) {
    struct Span {
        std::int32_t first;
        std::int32_t last;
    };
    static constexpr Span hidden[] = {
        {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},   {0x061C, 0x061C},
        {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},    {0x08E2, 0x08E2},   {0x1680, 0x1680},
        {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x2064},   {0x2066, 0x206F},
        {0x3000, 0x3000},   {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
        {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
    };
    // Masking keeps the plane bits, so the last two code points of every plane fail here: 0xFFFF &
    // 0xFFFE is 0xFFFE, as is 0x1FFFE & 0xFFFE, while 0xFFFD gives 0xFFFC and goes on to the span
    // table.
    if ((cp & 0xFFFE) == 0xFFFE) {
        return false;
    }
    return std::none_of(std::begin(hidden), std::end(hidden),
                        [cp](const Span& s) { return cp >= s.first && cp <= s.last; });
}

// Expects a code point decode_utf8 accepted; the byte count follows the same ranges in reverse,
// e.g. 0xE9 is written as C3 A9.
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
    std::array<char, 16> hex{};
    const auto r = std::to_chars(hex.data(), hex.data() + hex.size(), cp, 16);
    return "\\u{" + std::string(hex.data(), r.ptr) + "}";
}

std::string error_part(std::int32_t error) {
    return "error=" + std::to_string(error);
}

// A width or height as the acceptance rule leaves it: its magnitude, at least `minimum`; NaN is the minimum.
double at_least(double size, double minimum) {
    return std::isnan(size) ? minimum : std::max(std::fabs(size), minimum);
}

bool finite_point(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

// A caret line of width 1 from the accepted bounds of a one-character range.
std::optional<AnchorRect> character_caret(AxElement& element, std::string_view attribute, AxRange range,
                                          bool right_edge) {
    const AxValueRef value = AxValue::range(range);
    const auto bounds = bounds_for_range(element, attribute, *value);
    if (!bounds) {
        return std::nullopt;
    }
    // For the right edge the line sits after the character: bounds with x = 10 and width 7 give a
    // caret at x = 17, width 1, with the character's y and height.
    const double x = right_edge ? bounds->x + bounds->width : bounds->x;
    return AnchorRect{x, bounds->y, 1, bounds->height};
}

} // namespace

// A name with an embedded zero byte or invalid UTF-8 yields nullopt, and every attribute read
// below goes through this check first.
std::optional<std::string> make_ax_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos || !valid_utf8(name)) {
        return std::nullopt;
    }
    return std::string(name);
}

// Always returns a usable reference: a value that holds no element maps to the one shared
// NotAnElement.
AxElement& element_of(const AxValue& value) {
    static NotAnElement not_an_element;
    AxElement* element = value.element_value();
    return element != nullptr ? *element : not_an_element;
}

AxAttributeResult copy_ax_attribute(AxElement& element, std::string_view name) {
    const auto attribute = make_ax_name(name);
    if (!attribute) {
        // A refused name answers -1 with no value, without asking the element at all.
        return {-1, {}};
    }
    return element.copy_attribute_value(*attribute);
}

std::optional<std::string> copy_ax_string(AxElement& element, std::string_view name) {
    const AxAttributeResult read = copy_ax_attribute(element, name);
    if (read.error != AX_SUCCESS || !read.value) {
        return std::nullopt;
    }
    const std::string* text = read.value->string_value();
    // The text and its terminating zero byte must fit the 128-byte buffer the system copies into.
    if (text == nullptr || text->size() > AX_STRING_LIMIT) {
        return std::nullopt;
    }
    // Keeps only the text before the first zero byte, so "ab\0c" becomes "ab"; with no zero byte
    // the whole text stays.
    std::string result = text->substr(0, text->find('\0'));
    if (!valid_utf8(result)) {
        return std::nullopt;
    }
    return result;
}

std::string describe_ax_array(AxElement& element, std::string_view name) {
    const AxAttributeResult read = copy_ax_attribute(element, name);
    // The error code is printed in every branch, including when a value came back alongside it.
    if (!read.value) {
        return error_part(read.error) + " value=nil";
    }
    if (const auto* entries = read.value->array_entries()) {
        return error_part(read.error) + " count=" + std::to_string(entries->size());
    }
    return error_part(read.error) + " value=not_array";
}

std::optional<AnchorRect> accept_ax_rect(const AxValue& value) {
    const auto rect = value.rect_value();
    if (!rect || !finite_point(rect->x, rect->y)) {
        return std::nullopt;
    }
    // Only the all-zero size is rejected: width 0 and height 20 is kept and becomes width 1,
    // height 20; a NaN width becomes 1.
    if (rect->width == 0 && rect->height == 0) {
        return std::nullopt;
    }
    return AnchorRect{rect->x, rect->y, at_least(rect->width, MIN_WIDTH), at_least(rect->height, MIN_HEIGHT)};
}

std::optional<AnchorRect> bounds_for_range(AxElement& element, std::string_view attribute,
                                           const AxValue& range) {
    // Both a success code and a value are required; a success without a value still yields
    // nullopt.
    const AxAttributeResult read = element.copy_parameterized_attribute_value(attribute, range);
    if (read.error != AX_SUCCESS || !read.value) {
        return std::nullopt;
    }
    return accept_ax_rect(*read.value);
}

// Order of tries: the bounds of the whole selection; then, only for an empty selection at location
// L, the right edge of character L-1; then the left edge of character L. For L = 5 that is {4,1}
// and then {5,1}; for L = 0 only {0,1}. A non-empty selection whose bounds fail gives nullopt.
std::optional<AnchorRect> caret_rect(AxElement& element) {
    const AxAttributeResult selection = copy_ax_attribute(element, AX_SELECTED_TEXT_RANGE);
    if (selection.error != AX_SUCCESS || !selection.value) {
        return std::nullopt;
    }
    if (selection.value->value_type() != AxValueType::Range) {
        return std::nullopt;
    }
    const std::optional<AxRange> decoded = selection.value->range_value();
    const auto attribute = make_ax_name(AX_BOUNDS_FOR_RANGE);
    if (!attribute) {
        return std::nullopt;
    }
    // The bounds of the selection itself win, whatever its length.
    if (auto bounds = bounds_for_range(element, *attribute, *selection.value)) {
        return bounds;
    }
    if (!decoded || decoded->length != 0) {
        return std::nullopt;
    }
    const std::int64_t location = decoded->location;
    if (location > 0) {
        if (auto caret = character_caret(element, *attribute, {location - 1, 1}, true)) {
            return caret;
        }
    }
    return character_caret(element, *attribute, {location, 1}, false);
}

// A depth equal to DESCENDANT_SEARCH_DEPTH is still searched. The budget is shared by reference
// across the whole recursion and only scan_children_for_caret spends it, one unit per non-null
// child, so following the focused element costs nothing. Order: the focused element's own caret,
// then its descendants, then AX_CHILDREN, then AX_VISIBLE_CHILDREN.
std::optional<AnchorRect> find_descendant_caret(AxElement& element, unsigned depth, std::uint32_t& budget) {
    if (depth > DESCENDANT_SEARCH_DEPTH || budget == 0) {
        return std::nullopt;
    }
    const AxAttributeResult focused = copy_ax_attribute(element, AX_FOCUSED_UI_ELEMENT);
    if (focused.error == AX_SUCCESS && focused.value) {
        AxElement& focused_element = element_of(*focused.value);
        if (auto rect = caret_rect(focused_element)) {
            return rect;
        }
        if (auto rect = find_descendant_caret(focused_element, depth + 1, budget)) {
            return rect;
        }
    }
    if (auto rect = scan_children_for_caret(element, AX_CHILDREN, depth, budget)) {
        return rect;
    }
    return scan_children_for_caret(element, AX_VISIBLE_CHILDREN, depth, budget);
}

std::optional<AnchorRect> scan_children_for_caret(AxElement& element, std::string_view attribute,
                                                  unsigned depth, std::uint32_t& budget) {
    const AxAttributeResult children = copy_ax_attribute(element, attribute);
    if (children.error != AX_SUCCESS || !children.value) {
        return std::nullopt;
    }
    const auto* entries = children.value->array_entries();
    if (entries == nullptr) {
        return std::nullopt;
    }
    for (const AxValueRef& entry : *entries) {
        // Checked before each entry, so a budget used up deep in the recursion also ends every
        // enclosing scan.
        if (budget == 0) {
            return std::nullopt;
        }
        if (!entry) {
            continue; // a null entry costs nothing
        }
        --budget;
        AxElement& child = element_of(*entry);
        const AxAttributeResult focused_read = copy_ax_attribute(child, AX_FOCUSED);
        const bool focused = focused_read.error == AX_SUCCESS && focused_read.value &&
                             focused_read.value->boolean_value().value_or(false);
        const AxAttributeResult own_focus = copy_ax_attribute(child, AX_FOCUSED_UI_ELEMENT);
        const bool reports_focus = own_focus.error == AX_SUCCESS && own_focus.value;
        // A focused child whose own caret is not found is still descended into; an unfocused child
        // is descended into only when it reports a focused element of its own.
        if (focused) {
            if (auto rect = caret_rect(child)) {
                return rect;
            }
        } else if (!reports_focus) {
            continue; // neither focused nor holding a focused element of its own
        }
        if (auto rect = find_descendant_caret(child, depth + 1, budget)) {
            return rect;
        }
    }
    return std::nullopt;
}

std::string format_one_decimal(double value) {
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (std::isnan(value)) {
        return "NaN";
    }
    // Fixed notation with a precision is exact: the digits come from the exact binary value, and a tie
    // is rounded to the even digit.
    std::array<char, 400> buffer{};
    // 400 characters hold the longest fixed form of any finite double: 309 integer digits, a sign,
    // the point and one decimal. Example: 2.25 is exact in binary, a tie, so it prints "2.2".
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    return std::string(buffer.data(), result.ptr);
}

std::string rect_text(const AnchorRect& rect) {
    // For {10, 20, 1, 18} this gives "x=10.0 y=20.0 w=1.0 h=18.0".
    return "x=" + format_one_decimal(rect.x) + " y=" + format_one_decimal(rect.y) +
           " w=" + format_one_decimal(rect.width) + " h=" + format_one_decimal(rect.height);
}

std::string rect_or_none(const std::optional<AnchorRect>& rect) {
    return rect ? rect_text(*rect) : "none";
}

std::string optional_text(const std::optional<std::string>& text) {
    if (!text) {
        return "None";
    }
    // Example: the text a"b renders as Some("a\"b"), and nullopt as None.
    std::string out = "Some(\"";
    for (std::size_t i = 0; i < text->size();) {
        const std::size_t start = i;
        const std::int32_t cp = decode_utf8(*text, i);
        if (cp < 0) {
            // Texts reaching here are valid UTF-8; a stray byte is shown by its value all the same.
            out += hex_escape(static_cast<unsigned char>((*text)[start]));
            i = start + 1;
            continue;
        }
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
    // Whatever pid the element reports alongside a failure is replaced by 0.
    return {read.error, read.error == AX_SUCCESS ? read.pid : 0};
}

std::string selected_range_text(AxElement& element) {
    const AxAttributeResult read = copy_ax_attribute(element, AX_SELECTED_TEXT_RANGE);
    const std::string error = error_part(read.error);
    if (!read.value) {
        return error + " value=nil";
    }
    if (read.value->value_type() != AxValueType::Range) {
        // A value of another type is shown by the numeric value of its AxValueType.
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
    if (selection.error != AX_SUCCESS || !selection.value) {
        return "selected_range_missing";
    }
    const auto attribute = make_ax_name(AX_BOUNDS_FOR_RANGE);
    if (!attribute) {
        return "bounds_attr_create_failed";
    }
    const AxAttributeResult bounds = element.copy_parameterized_attribute_value(*attribute, *selection.value);
    if (bounds.error != AX_SUCCESS || !bounds.value) {
        return error_part(bounds.error) + " rect=none";
    }
    // A successful read whose value accept_ax_rect rejects still prints rect=none.
    return "error=0 rect=" + rect_or_none(accept_ax_rect(*bounds.value));
}

std::string frame_text(AxElement& element) {
    const AxAttributeResult read = copy_ax_attribute(element, AX_FRAME);
    const std::string error = error_part(read.error);
    if (!read.value) {
        return error + " value=nil";
    }
    return error + " " + rect_or_none(accept_ax_rect(*read.value));
}

std::string position_text(AxElement& element) {
    const AxAttributeResult read = copy_ax_attribute(element, AX_POSITION);
    const std::string error = error_part(read.error);
    if (!read.value) {
        return error + " value=nil";
    }
    const auto point = read.value->point_value();
    // A point with a non-finite coordinate is reported as decode_failed, like one that did not
    // decode.
    if (!point || !finite_point(point->x, point->y)) {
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
    return error + " role=" + optional_text(copy_ax_string(child, AX_ROLE)) +
           " subrole=" + optional_text(copy_ax_string(child, AX_SUBROLE));
}

bool position_log_enabled(const char* value) {
    if (value == nullptr || !valid_utf8(value)) {
        return false;
    }
    // Only ASCII letters are lowered, so "TRUE" and "On" enable the log; anything else, including
    // an empty value and "0", leaves it off.
    std::string lowered(value);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered == "1" || lowered == "on" || lowered == "yes" || lowered == "true";
}

// The variable is read on every call, so each probe result checks afresh whether to log. The block
// appended is one header line, such as "---- 1234 result=none ----", followed by the probe's
// lines, all in one append_lines call.
void append_position_log(Environment* environment, DiagnosticLog* log, Clock& clock,
                         const std::optional<AnchorRect>& result, const ProbeLines& lines) {
    if (environment == nullptr || log == nullptr) {
        return;
    }
    const auto value = environment->variable(POSITION_LOG_VARIABLE);
    if (!position_log_enabled(value ? value->c_str() : nullptr)) {
        return;
    }
    ProbeLines block;
    block.reserve(lines.size() + 1);
    block.push_back("---- " + std::to_string(clock.current_time_ms()) + " result=" + rect_or_none(result) +
                    " ----");
    block.insert(block.end(), lines.begin(), lines.end());
    log->append_lines(block);
}

} // namespace brindle
