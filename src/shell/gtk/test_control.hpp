#pragma once
// A door for the desktop tests, linked only into the test executable `brindle-test-control` (never into
// `brindle`, whatever the configuration) and opened only when the environment variable
// BRINDLE_TEST_CONTROL names a Unix socket path. Over that socket a test sends one JSON line per request,
//     {"window": "main", "script": "<body of an async JavaScript function>"}
// and gets one JSON line back, {"ok": true, "value": <the function's result as JSON>} or
// {"ok": false, "error": "<text>"}. The script runs in the page's own (main) world, as the page's own
// code would, so it can call the page bridge only the way the page does.

#include <functional>
#include <string_view>

using WebKitWebView = struct _WebKitWebView;

namespace brindle::gtk {

inline constexpr std::string_view TEST_CONTROL_VARIABLE = "BRINDLE_TEST_CONTROL";

// Starts listening when the variable is set; main thread. `find_view` gives the view of a window label.
void start_test_control(std::function<WebKitWebView*(std::string_view label)> find_view);

} // namespace brindle::gtk
