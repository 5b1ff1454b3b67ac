#include "lib/cycle/confirm_keys.hpp"

namespace brindle {

void begin_confirm_opening(const AppHandle& app) {
    ProcessValues& values = app.values();
    MutexLock guard(values.confirm_keys_lock);
    ++values.confirm_openings;
    if (!values.confirm_keys_held) {
        app.platform().event_taps->hold_confirm_keys(true);
        values.confirm_keys_held = true;
    }
}

void end_confirm_opening(const AppHandle& app) {
    {
        ProcessValues& values = app.values();
        MutexLock guard(values.confirm_keys_lock);
        --values.confirm_openings;
    }
    release_confirm_keys_after_session(app); // the opening may have been refused
}

void release_confirm_keys_after_session(const AppHandle& app) {
    ProcessValues& values = app.values();
    MutexLock guard(values.confirm_keys_lock);
    // A session that opened set CONFIRM_ACTIVE before its opening ended under this lock.
    if (values.confirm_keys_held && values.confirm_openings == 0 && !values.CONFIRM_ACTIVE.load(relaxed)) {
        app.platform().event_taps->hold_confirm_keys(false);
        values.confirm_keys_held = false;
    }
}

} // namespace brindle
