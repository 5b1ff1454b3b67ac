#pragma once
// Reading geometry out of another application's accessibility tree: attribute reads that keep their error
// code, short strings, the rule that turns a rectangle read from the system into an AnchorRect, the bounds
// of a text range, the caret of a text element and a bounded search below an element for a focused
// element that reports a caret.
//
// Everything here runs on the caret probe's thread and keeps no state. Elements are borrowed from the
// caller; every value read is released when it goes out of scope. No attribute that carries the user's
// text is ever read.

#include "lib/overlay/anchor_rect.hpp"
#include "platform/ax_element.hpp"
#include "platform/ax_names.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

// Children one descendant search may visit, shared through all its levels.
inline constexpr std::uint32_t DESCENDANT_SEARCH_BUDGET = 96;
// The deepest level a descendant search enters (the start element is level 0).
inline constexpr unsigned DESCENDANT_SEARCH_DEPTH = 4;
// Longest text (in UTF-8 bytes) a string attribute may have.
inline constexpr std::size_t AX_STRING_LIMIT = 127;

// The attribute name as the system takes it: nothing when it cannot be made (it is not valid UTF-8 or
// holds a zero byte).
std::optional<std::string> make_ax_name(std::string_view name);

// The element a value holds. A value of another kind stands for an element that answers every read with
// an illegal-argument error, as the system does when it is handed something that is not an element.
AxElement& element_of(const AxValue& value);

// One attribute read. Error -1 and no value when the name cannot be made; nothing is asked then.
AxAttributeResult copy_ax_attribute(AxElement& element, std::string_view name);
// A string attribute of at most 127 bytes of valid UTF-8 (bytes after a zero byte are dropped).
std::optional<std::string> copy_ax_string(AxElement& element, std::string_view name);

// The rectangle acceptance rule: a rectangle value that decodes, with a finite x and y and a width and
// height that are not both zero, becomes (x, y, max(|w|, 1), max(|h|, 18)); NaN sizes become 1 and 18.
std::optional<AnchorRect> accept_ax_rect(const AxValue& value);

// The accepted bounds of `range` through the parameterised attribute `attribute` ("AXBoundsForRange").
std::optional<AnchorRect> bounds_for_range(AxElement& element, std::string_view attribute,
                                           const AxValue& range);
// The caret of a text element: the bounds of its selection, else for an empty selection a line of width 1
// at the character before (or at) the insertion point.
std::optional<AnchorRect> caret_rect(AxElement& element);
// Depth-first search for the caret of a focused element below `element`: its focused element first,
// then the focused children of its children and visible children. Levels 0 to 4; each child visited
// costs one of the shared budget.
std::optional<AnchorRect> find_descendant_caret(AxElement& element, unsigned depth, std::uint32_t& budget);
std::optional<AnchorRect> scan_children_for_caret(AxElement& element, std::string_view attribute,
                                                  unsigned depth, std::uint32_t& budget);

} // namespace brindle
