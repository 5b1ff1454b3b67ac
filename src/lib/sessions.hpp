#pragma once
// Paste sessions: the short-lived state that links several presses of the paste shortcut into one
// action. Every operation here takes the locked state record (the caller holds the state lock) and the
// process-wide session mirrors, does no input or output and publishes nothing.

#include "lib/process_values.hpp"
#include "lib/state.hpp"

namespace brindle {

// The common session reset, field for field: ends any session without keeping anything and clears the
// six mirrors. Leaves session_started_at_ms, last_status and last_error as they are.
void reset_session(StateRecord& state, ProcessValues& values);

} // namespace brindle
