#pragma once
// The reads of one accessible that the accessibility tree and the caret snapshot share: states, the role
// under its macOS name, the component's extents, the text selection and the screen bounds of a text
// range. AT-SPI thread only; none of them keeps a reference to what it reads.

#include "platform/ax_element.hpp"

#include <atspi/atspi.h>

#include <cstdint>
#include <optional>
#include <string>

namespace brindle::x11 {

AxAttributeResult error_result(std::int32_t error);
// The value, or "cannot complete" when libatspi reported an error (which is freed).
AxAttributeResult check(GError* error, AxValueRef value);

// Whether the accessible has `state`; nothing when libatspi gave no state set. (After a call that ran
// out of time it may also give an empty set: callers that must tell check the time the read took.)
std::optional<bool> read_state(AtspiAccessible* accessible, AtspiStateType state);
// The same, false without a state set.
bool has_state(AtspiAccessible* accessible, AtspiStateType state);
bool is_window_role(AtspiRole role);
// The role as the caret probe names it (text, entry and terminal roles become the text roles).
std::string role_name(AtspiAccessible* accessible);

// The component's extents in screen coordinates; `error` says why there are none.
std::optional<AtspiRect> extents(AtspiAccessible* accessible, std::int32_t& error);
// The first selection, else the caret offset with length 0.
AxAttributeResult selected_range(AtspiAccessible* accessible);
// The screen bounds of a text range: the character extents of a one-character range, the range extents
// of a longer one, and for an empty range the caret at its offset (width 0, the line's height).
AxAttributeResult bounds_for_range(AtspiAccessible* accessible, const AxValue& parameter);

} // namespace brindle::x11
