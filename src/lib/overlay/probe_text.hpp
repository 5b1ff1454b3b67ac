#pragma once
// The texts of the caret probe's diagnostic lines: numbers, rectangles and optional strings as the lines
// write them, and what each attribute read of an element gave. They describe geometry, roles and
// identifiers only: no attribute that carries the user's text is ever read or written out.
//
// Each text reads its own attributes again, apart from the search; it runs on the probe's thread and
// keeps no state.

#include "lib/overlay/anchor_rect.hpp"
#include "lib/overlay/caret_search.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// The lines one probe records, in order.
using ProbeLines = std::vector<std::string>;

// A number with exactly one digit after the point, correctly rounded from its exact binary value, a tie
// going to the even digit; "inf" and "-inf" for infinities.
std::string format_one_decimal(double value);
// "x=<x> y=<y> w=<w> h=<h>".
std::string rect_text(const AnchorRect& rect);
// The rect text, or "none".
std::string rect_or_none(const std::optional<AnchorRect>& rect);
// None, or Some("<text>") with quotes, backslashes, control and non-printable characters escaped.
std::string optional_text(const std::optional<std::string>& text);
// The process id (0 when it cannot be read) and the error code of reading it.
AxPidResult read_pid(AxElement& element);
// "error=<e> count=<n>", "error=<e> value=nil" or "error=<e> value=not_array".
std::string describe_ax_array(AxElement& element, std::string_view name);

// The texts inside the element lines: selected range, bounds of the selected range, frame, position, size
// and focused child.
std::string selected_range_text(AxElement& element);
std::string selected_bounds_text(AxElement& element);
std::string frame_text(AxElement& element);
std::string position_text(AxElement& element);
std::string size_text(AxElement& element);
std::string focused_child_text(AxElement& element);

} // namespace brindle
