/*
 * Checks that send_command_keystroke posts a matching key-down and key-up pair through the test
 * app's fake keyboard for each letter it accepts, and that each refusal returns its text without
 * posting anything. The refusals for withdrawn accessibility and for a failed event creation end
 * with build_accessibility_diagnostics output for the action, so the test builds that tail the
 * same way.
 */
#include "lib/cycle/accessibility_diagnostics.hpp"
#include "lib/cycle/paste.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using testing::PostedKeyEvent;
using testing::TestApp;
TEST(SendCommandKeystroke, PostsDownThenUpWithTheCommandFlag) {
    struct Case {
        char letter;
        std::uint16_t key_code;
    };
    // Upper and lower case of a letter expect the same key code. Each case gets a fresh TestApp,
    // so posted events from one letter never pile up into the next.
    for (const Case c : {Case{'v', 9}, Case{'V', 9}, Case{'z', 6}, Case{'Z', 6}}) {
        SCOPED_TRACE(c.letter);
        TestApp t;
        ASSERT_TRUE(send_command_keystroke(t.app, c.letter).has_value());
        // Both events are expected to carry one timestamp, the clock's time read after the call.
        const auto now = t.clock.current_time_ms();
        EXPECT_EQ(t.keyboard.posted(),
                  (std::vector<PostedKeyEvent>{{c.key_code, KeyDirection::Down, 0x100000, now},
                                               {c.key_code, KeyDirection::Up, 0x100000, now}}));
        // Zero live events means every event created for the keystroke was released after posting.
        EXPECT_EQ(t.keyboard.live_events(), 0);
    }
}

TEST(SendCommandKeystroke, Failures) {
    TestApp t;
    t.executable.set("/usr/bin/brindle");
    auto result = send_command_keystroke(t.app, 'x');
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Unsupported command keystroke: x");
    result = send_command_keystroke(t.app, 'C');
    EXPECT_EQ(result.error(), "Unsupported command keystroke: C");

    // With trust withdrawn, even a supported letter is refused.
    t.accessibility.trusted = false;
    result = send_command_keystroke(t.app, 'v');
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "Brindle is blocked by Accessibility permission. This X display offers no synthetic input (the "
              "XTEST extension), so Brindle cannot send the paste keystroke. Start the X server with XTEST "
              "enabled.\n\n" +
                  build_accessibility_diagnostics(t.app, "send Ctrl+V keystroke"));

    t.accessibility.trusted = true;
    for (const auto direction : {KeyDirection::Down, KeyDirection::Up}) {
        // fail_creation makes only the chosen direction's event fail. When Up fails, the Down
        // event already made must still be released, which the live_events check after the call
        // covers.
        t.keyboard.fail_creation(direction);
        result = send_command_keystroke(t.app, 'z');
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(),
                  "Could not create the paste event.\n\n" +
                      build_accessibility_diagnostics(t.app, "create XTest event for Ctrl+Z"));
        EXPECT_EQ(t.keyboard.live_events(), 0); // the one that was made is released
    }
    EXPECT_TRUE(t.keyboard.posted().empty());
}

} // namespace
} // namespace brindle
