/*
 * Checks the text that build_accessibility_diagnostics writes for a failed operation, using one
 * TestApp whose fakes change between calls. The expected text shows that `trusted` drives the
 * XTest line and `caret_readable` drives the accessibility-bus line. The executable line prints
 * either the path or "unavailable:" followed by the lookup error. The closing Result sentence
 * depends on whether synthetic input is available.
 */
#include "lib/cycle/accessibility_diagnostics.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using testing::TestApp;

TEST(AccessibilityDiagnostics, NameWhatTheDesktopOffers) {
    TestApp t;
    t.accessibility.trusted = false;
    t.accessibility.caret_readable = false;
    t.executable.set("/usr/local/bin/brindle");
    EXPECT_EQ(build_accessibility_diagnostics(t.app, "send Ctrl+V keystroke"),
              "Raw diagnostics:\n"
              "operation: send Ctrl+V keystroke\n"
              "Synthetic input (XTest): not available\n"
              "Accessibility bus: not running\n"
              "Executable: /usr/local/bin/brindle\n"
              "Result: the X display offers Brindle no synthetic input (XTest).");

    // The same app is reused. With both flags on and a failing executable lookup, the Result
    // sentence changes to the one for available input.
    t.accessibility.trusted = true;
    t.accessibility.caret_readable = true;
    t.executable.set(std::unexpected("No such file or directory"));
    EXPECT_EQ(build_accessibility_diagnostics(t.app, "create XTest event for Ctrl+Z"),
              "Raw diagnostics:\n"
              "operation: create XTest event for Ctrl+Z\n"
              "Synthetic input (XTest): available\n"
              "Accessibility bus: running\n"
              "Executable: unavailable: No such file or directory\n"
              "Result: synthetic input is available, yet the keystroke could not be made.");
}

} // namespace
} // namespace brindle
