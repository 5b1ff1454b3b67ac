/*
 * Finds where the text caret of another application is drawn by reading its accessibility
 * attributes. find_descendant_caret starts at an element, follows its focused element, and then
 * scans its children and visible children through scan_children_for_caret. The two functions call
 * each other and share one budget counter by reference. Each candidate goes through caret_rect,
 * which asks for the bounds of the selected range, and every rectangle passes accept_ax_rect
 * before it is returned. Nothing here keeps state between calls.
 */
#include "lib/overlay/caret_search.hpp"

#include "platform/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace brindle {

namespace {

// Floors applied by at_least: a zero-width caret line becomes 1 wide, and a short box becomes 18
// high.
constexpr double MIN_WIDTH = 1;
constexpr double MIN_HEIGHT = 18;

// What the system answers when it is handed something that is not an element.
class NotAnElement final : public AxElement {
  public:
    // Every read fails with illegal-argument, so callers handed a value that is not an element
    // take their ordinary error paths instead of checking for null.
    AxAttributeResult copy_attribute_value(std::string_view) override {
        return {AX_ERROR_ILLEGAL_ARGUMENT, {}};
    }
    AxAttributeResult copy_parameterized_attribute_value(std::string_view, const AxValue&) override {
        return {AX_ERROR_ILLEGAL_ARGUMENT, {}};
    }
    AxPidResult pid() override { return {AX_ERROR_ILLEGAL_ARGUMENT, 0}; }
};

// A width or height as the acceptance rule leaves it: its magnitude, at least `minimum`; NaN is the minimum.
double at_least(double size, double minimum) {
    // For example, at_least(-4, 1) is 4, at_least(0.5, 1) is 1 and at_least(NaN, 18) is 18.
    return std::isnan(size) ? minimum : std::max(std::fabs(size), minimum);
}

// Only the origin is checked here; at_least turns a NaN width or height into its minimum.
bool finite_point(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

// A caret line of width 1 from the accepted bounds of a one-character range.
std::optional<AnchorRect> character_caret(AxElement& element, std::string_view attribute, AxRange range,
                                          bool right_edge) {
    // The range is wrapped into a value because the parameterised attribute takes its parameter as
    // a value.
    const AxValueRef value = AxValue::range(range);
    const auto bounds = bounds_for_range(element, attribute, *value);
    if (!bounds) {
        return std::nullopt;
    }
    // The caret after a character sits at its right edge: bounds at x 100 with width 8 give x 108.
    const double x = right_edge ? bounds->x + bounds->width : bounds->x;
    // The height comes from the accepted bounds, so it is already at least 18.
    return AnchorRect{x, bounds->y, 1, bounds->height};
}

} // namespace

std::optional<std::string> make_ax_name(std::string_view name) {
    // Both checks run before anything is copied, so a rejected name never reaches an element.
    if (name.find('\0') != std::string_view::npos || !is_valid_utf8(name)) {
        return std::nullopt;
    }
    return std::string(name);
}

AxElement& element_of(const AxValue& value) {
    // One shared instance serves every call; its methods read and write nothing.
    static NotAnElement not_an_element;
    AxElement* element = value.element_value();
    return element != nullptr ? *element : not_an_element;
}

AxAttributeResult copy_ax_attribute(AxElement& element, std::string_view name) {
    const auto attribute = make_ax_name(name);
    if (!attribute) {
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
    // Only the bytes before the first zero byte are kept: "ab\0cd" gives "ab", and text with no
    // zero byte is kept whole.
    std::string result = text->substr(0, text->find('\0'));
    // UTF-8 is checked after the cut, so invalid bytes after a zero byte do not reject the string.
    if (!is_valid_utf8(result)) {
        return std::nullopt;
    }
    return result;
}

std::optional<AnchorRect> accept_ax_rect(const AxValue& value) {
    const auto rect = value.rect_value();
    if (!rect || !finite_point(rect->x, rect->y)) {
        return std::nullopt;
    }
    // Only the case where both sizes are zero is rejected; width 0 with height 16 becomes (x, y,
    // 1, 18).
    if (rect->width == 0 && rect->height == 0) {
        return std::nullopt;
    }
    return AnchorRect{rect->x, rect->y, at_least(rect->width, MIN_WIDTH), at_least(rect->height, MIN_HEIGHT)};
}

std::optional<AnchorRect> bounds_for_range(AxElement& element, std::string_view attribute,
                                           const AxValue& range) {
    const AxAttributeResult read = element.copy_parameterized_attribute_value(attribute, range);
    if (read.error != AX_SUCCESS || !read.value) {
        return std::nullopt;
    }
    return accept_ax_rect(*read.value);
}

std::optional<AnchorRect> caret_rect(AxElement& element) {
    const AxAttributeResult selection = copy_ax_attribute(element, AX_SELECTED_TEXT_RANGE);
    if (selection.error != AX_SUCCESS || !selection.value) {
        return std::nullopt;
    }
    // The type is checked before decoding. The decoded range is needed only for the fallback
    // below.
    if (selection.value->value_type() != AxValueType::Range) {
        return std::nullopt;
    }
    const std::optional<AxRange> decoded = selection.value->range_value();
    // The name is made once and reused for up to three bounds queries.
    const auto attribute = make_ax_name(AX_BOUNDS_FOR_RANGE);
    if (!attribute) {
        return std::nullopt;
    }
    // The bounds of the selection itself win, whatever its length.
    if (auto bounds = bounds_for_range(element, *attribute, *selection.value)) {
        return bounds;
    }
    // A non-empty selection whose bounds failed gives nothing; the one-character fallback applies
    // only to an insertion point.
    if (!decoded || decoded->length != 0) {
        return std::nullopt;
    }
    const std::int64_t location = decoded->location;
    // Location 5 first tries the character at 4 (right edge), then the character at 5 (left edge);
    // at location 0 only the second is tried.
    if (location > 0) {
        if (auto caret = character_caret(element, *attribute, {location - 1, 1}, true)) {
            return caret;
        }
    }
    return character_caret(element, *attribute, {location, 1}, false);
}

std::optional<AnchorRect> find_descendant_caret(AxElement& element, unsigned depth, std::uint32_t& budget) {
    // Depth is checked on entry, so level 4 still scans its children, while the calls it makes at
    // level 5 return at once.
    if (depth > DESCENDANT_SEARCH_DEPTH || budget == 0) {
        return std::nullopt;
    }
    const AxAttributeResult focused = copy_ax_attribute(element, AX_FOCUSED_UI_ELEMENT);
    // The focused element is tried before any child and costs no budget; its own subtree still
    // draws on the shared budget.
    if (focused.error == AX_SUCCESS && focused.value) {
        AxElement& focused_element = element_of(*focused.value);
        if (auto rect = caret_rect(focused_element)) {
            return rect;
        }
        if (auto rect = find_descendant_caret(focused_element, depth + 1, budget)) {
            return rect;
        }
    }
    // Visible children are scanned only when the plain children yield nothing; an element on both
    // lists is visited and charged twice.
    if (auto rect = scan_children_for_caret(element, AX_CHILDREN, depth, budget)) {
        return rect;
    }
    return scan_children_for_caret(element, AX_VISIBLE_CHILDREN, depth, budget);
}

std::optional<AnchorRect> scan_children_for_caret(AxElement& element, std::string_view attribute,
                                                  unsigned depth, std::uint32_t& budget) {
    const AxAttributeResult children = copy_ax_attribute(element, attribute);
    // A missing attribute, or one that is not an array, ends this scan without ending the rest of
    // the search.
    if (children.error != AX_SUCCESS || !children.value) {
        return std::nullopt;
    }
    const auto* entries = children.value->array_entries();
    if (entries == nullptr) {
        return std::nullopt;
    }
    for (const AxValueRef& entry : *entries) {
        // Because the budget is shared by reference, running out here also stops the loops of
        // every enclosing level at their next entry.
        if (budget == 0) {
            return std::nullopt;
        }
        if (!entry) {
            continue; // a null entry costs nothing
        }
        // The child is charged before its reads, so a child whose reads all fail still costs one.
        --budget;
        AxElement& child = element_of(*entry);
        const AxAttributeResult focused_read = copy_ax_attribute(child, AX_FOCUSED);
        // A missing or non-boolean focus value counts as not focused.
        const bool focused = focused_read.error == AX_SUCCESS && focused_read.value &&
                             focused_read.value->boolean_value().value_or(false);
        const AxAttributeResult own_focus = copy_ax_attribute(child, AX_FOCUSED_UI_ELEMENT);
        const bool reports_focus = own_focus.error == AX_SUCCESS && own_focus.value;
        // A focused child with no caret of its own is still searched below. An unfocused child
        // that reports a focused element is searched below without a caret_rect call on itself.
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

} // namespace brindle
