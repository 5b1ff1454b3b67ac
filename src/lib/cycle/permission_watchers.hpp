#pragma once
// The two permission watchers. The user can grant or withdraw Accessibility and Input Monitoring at any
// time while Brindle runs; two long-lived threads poll them (every 500 ms and every second) and bring the
// rest of the system in line when an answer changes.
//
// On a loss they end any running paste session, unregister the global shortcuts, tell the page through a
// snapshot and hide the overlay. On a gain they only update what the page shows: they never register
// shortcuts again and never install the keyboard tap again, so after Input Monitoring returns the user
// is asked to restart.
//
// Each thread is a loop of sleep and check; the checks are plain functions that tests call directly.

#include "lib/base/app.hpp"

namespace brindle {

// The Accessibility watcher's one value: the last answer it saw, read once when the thread starts.
struct AccessibilityTrustWatch {
    bool last_trusted = false;
};

// Thread bodies; neither returns.
[[noreturn]] void watch_accessibility_trust(const AppHandle& app);
[[noreturn]] void watch_input_monitoring(const AppHandle& app);

// One check of the Accessibility watcher: acts only when the answer differs from the last one.
void check_accessibility_trust(const AppHandle& app, AccessibilityTrustWatch& watch);

// One check of the Input Monitoring watcher: acts only when the answer differs from
// INPUT_MONITORING_TRUSTED.
void check_input_monitoring(const AppHandle& app);

} // namespace brindle
