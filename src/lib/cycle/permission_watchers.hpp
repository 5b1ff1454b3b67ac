#pragma once
// The two permission watchers. The user can grant or withdraw Accessibility and Input Monitoring at any
// time while Brindle runs; two long-lived threads poll them (every 500 ms and every second) and bring the
// rest of the system in line when an answer changes. The Accessibility watcher also follows whether the
// caret can be read (the accessibility bus on Linux) and says so in the status; nothing else depends on
// it.
//
// On a loss they end any running paste session, unregister the global shortcuts, tell the page through a
// snapshot and hide the overlay. On a gain they only update what the page shows: they never register
// shortcuts again and never install the keyboard tap again, so after Input Monitoring returns the user
// is asked to restart.
//
// Each thread is a loop of sleep and check; the checks are plain functions that tests call directly.

#include "lib/base/app.hpp"

namespace brindle {

// The Accessibility watcher's values: the last trust answer it saw, read once when the thread starts, and
// whether the caret could be read at the last check. The caret starts as readable, so a desktop without
// an accessibility bus is reported at the first check.
struct AccessibilityTrustWatch {
    bool last_trusted = false;
    bool caret_readable = true;
};

// Thread bodies; neither returns.
[[noreturn]] void watch_accessibility_trust(const AppHandle& app);
[[noreturn]] void watch_input_monitoring(const AppHandle& app);

// One check of the Accessibility watcher: acts only when the answer differs from the last one. It also
// tells, in the status, when the caret can no longer be read and when it can again.
void check_accessibility_trust(const AppHandle& app, AccessibilityTrustWatch& watch);

// One check of the Input Monitoring watcher: acts only when the answer differs from
// INPUT_MONITORING_TRUSTED.
void check_input_monitoring(const AppHandle& app);

} // namespace brindle
