/*
 * Clears one paste session, both in the locked state record and in the process-wide atomic
 * mirrors. The stores are relaxed, so the mirrors carry no ordering with respect to each other or
 * to the record.
 */
#include "lib/sessions.hpp"

namespace brindle {

void reset_session(StateRecord& state, ProcessValues& values) {
    constexpr auto relaxed = std::memory_order_relaxed;
    state.session_active = false;
    state.session_mode.reset();
    values.SESSION_ACTIVE.store(false, relaxed);
    values.HOLD_MODIFIERS.store(0, relaxed);
    values.CONFIRM_ACTIVE.store(false, relaxed);
    values.SELECTION_STEP.store(0, relaxed);
    values.COMMIT_REQUESTED.store(false, relaxed);
    values.CANCEL_REQUESTED.store(false, relaxed);
    state.current_index.reset();
    state.resume_index.reset();
    state.expected_fingerprint.reset();
    state.session_fingerprints.clear();
}

} // namespace brindle
