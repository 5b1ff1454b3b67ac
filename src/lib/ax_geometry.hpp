#pragma once
// Reading geometry out of another application's accessibility tree: attribute reads that keep their error
// code, short strings, array descriptions, the bounds of a text range, the caret of a text element and a
// bounded search below an element for a focused element that reports a caret. Also the rule that turns a
// rectangle read from the system into an AnchorRect, the texts of the probe's diagnostic lines and the
// optional log they are appended to.
//
// Everything here runs on the caret probe's thread and keeps no state. Elements are borrowed from the
// caller; every value read is released when it goes out of scope. The diagnostic texts describe geometry,
// roles and identifiers only: no attribute that carries the user's text is ever read or written out.

#include "lib/anchor_rect.hpp"
#include "platform/ax_element.hpp"
#include "platform/ax_names.hpp"
#include "platform/clock.hpp"
#include "platform/diagnostic_log.hpp"
#include "platform/environment.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// The lines one probe records, in order.
using ProbeLines = std::vector<std::string>;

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
// "error=<e> count=<n>", "error=<e> value=nil" or "error=<e> value=not_array".
std::string describe_ax_array(AxElement& element, std::string_view name);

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

// --- diagnostic texts -------------------------------------------------------------------------------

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

// The texts inside the element lines: selected range, bounds of the selected range, frame, position, size
// and focused child. Each reads its own attributes again.
std::string selected_range_text(AxElement& element);
std::string selected_bounds_text(AxElement& element);
std::string frame_text(AxElement& element);
std::string position_text(AxElement& element);
std::string size_text(AxElement& element);
std::string focused_child_text(AxElement& element);

inline constexpr std::string_view POSITION_LOG_VARIABLE = "BRINDLE_AX_POSITION_LOG";

// Whether BRINDLE_AX_POSITION_LOG switches the log on: "1", "on", "yes" or "true" once ASCII letters are
// lower-cased.
bool position_log_enabled(const char* value);

// The log step at the end of every probe: when `environment` switches it on, appends a header with
// `result` and then every line to `log` (on Linux "$XDG_STATE_HOME/brindle/ax-position.log"). Without
// either, nothing is logged.
void append_position_log(Environment* environment, DiagnosticLog* log, Clock& clock,
                         const std::optional<AnchorRect>& result, const ProbeLines& lines);

} // namespace brindle
