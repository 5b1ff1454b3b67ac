#include "lib/paste.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using testing::PostedKeyEvent;
using testing::TestApp;

TEST(AccessibilityDiagnostics, InsideAnApplicationBundle) {
    TestApp t;
    t.accessibility.trusted = false;
    t.executable.set("/Applications/Brindle.app/Contents/MacOS/Brindle");
    t.bundle_info.set("  com.example.brindle\u00A0\n");

    EXPECT_EQ(build_accessibility_diagnostics(t.app, "send Command+V keystroke"),
              "Raw diagnostics:\n"
              "operation: send Command+V keystroke\n"
              "AXIsProcessTrusted: false\n"
              "CFBundleIdentifier: com.example.brindle\n"
              "App bundle: /Applications/Brindle.app\n"
              "Executable: /Applications/Brindle.app/Contents/MacOS/Brindle\n"
              "Result: the currently running Brindle process is not trusted for Accessibility.");
    // The platform is asked about the bundle the executable lies in.
    EXPECT_EQ(t.bundle_info.asked(), std::vector<std::string>{"/Applications/Brindle.app"});
}

TEST(AccessibilityDiagnostics, OutsideABundleAndWhenFactsAreMissing) {
    TestApp t;
    t.executable.set("/usr/local/bin/brindle");
    EXPECT_EQ(build_accessibility_diagnostics(t.app, "create CGEvent for Command+Z"),
              "Raw diagnostics:\n"
              "operation: create CGEvent for Command+Z\n"
              "AXIsProcessTrusted: true\n"
              "CFBundleIdentifier: unavailable: CFBundleIdentifier could not be read\n"
              "App bundle: unavailable: not running from a .app bundle\n"
              "Executable: /usr/local/bin/brindle\n"
              "Result: the currently running Brindle process is not trusted for Accessibility.");
    EXPECT_TRUE(t.bundle_info.asked().empty());

    t.executable.set(std::unexpected("No such file or directory"));
    const auto text = build_accessibility_diagnostics(t.app, "x");
    EXPECT_NE(text.find("\nExecutable: unavailable: No such file or directory\n"), std::string::npos);
    EXPECT_NE(text.find("\nApp bundle: unavailable: not running from a .app bundle\n"), std::string::npos);
}

TEST(AccessibilityDiagnostics, IdentifierFallsBackWhenThePlatformHasNone) {
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        bool bundle_info = true;
    };
    const Case cases[] = {
        {"unreadable", std::nullopt},
        {"blank", " \n\t"},
        {"no bundle information at all", "com.example.brindle", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        t.executable.set("/Applications/Brindle.app/Contents/MacOS/Brindle");
        t.bundle_info.set(c.answer);
        if (!c.bundle_info) {
            t.app.platform().bundle_info = nullptr;
        }
        EXPECT_NE(build_accessibility_diagnostics(t.app, "x")
                      .find("\nCFBundleIdentifier: unavailable: CFBundleIdentifier could not be read\n"),
                  std::string::npos);
    }
}

TEST(FindAppBundle, TakesTheNearestFolderWithTheAppExtension) {
    struct Case {
        std::string executable;
        std::optional<std::string> bundle;
    };
    const Case cases[] = {
        {"/Applications/Brindle.app/Contents/MacOS/Brindle", "/Applications/Brindle.app"},
        {"/A.app/Contents/Helpers/B.app/Contents/MacOS/b", "/A.app/Contents/Helpers/B.app"},
        {"/opt/brindle.app", "/opt/brindle.app"}, // the path itself is tested first
        {"/opt/.app/bin/brindle", std::nullopt},  // ".app" alone has no extension
        {"/opt/Brindle.APP/bin/brindle", std::nullopt},
        {"/opt/Brindle.apps/bin/brindle", std::nullopt},
        {"/opt/x.tar.app/bin/brindle", "/opt/x.tar.app"},
        {"brindle", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        TestApp t;
        t.executable.set(c.executable);
        EXPECT_EQ(find_app_bundle(t.app), c.bundle);
    }
    TestApp t;
    t.executable.set(std::unexpected("gone"));
    EXPECT_EQ(find_app_bundle(t.app), std::nullopt);
}

TEST(SendCommandKeystroke, PostsDownThenUpWithTheCommandFlag) {
    struct Case {
        char letter;
        std::uint16_t key_code;
    };
    for (const Case c : {Case{'v', 9}, Case{'V', 9}, Case{'z', 6}, Case{'Z', 6}}) {
        SCOPED_TRACE(c.letter);
        TestApp t;
        ASSERT_TRUE(send_command_keystroke(t.app, c.letter).has_value());
        const auto now = t.clock.current_time_ms();
        EXPECT_EQ(t.keyboard.posted(),
                  (std::vector<PostedKeyEvent>{{c.key_code, KeyDirection::Down, 0x100000, now},
                                               {c.key_code, KeyDirection::Up, 0x100000, now}}));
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

    t.accessibility.trusted = false;
    result = send_command_keystroke(t.app, 'v');
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(),
              "Brindle is blocked by Accessibility permission. Click Open Accessibility in "
              "Brindle and enable Brindle. Remove any old Varrow or Mellit entry if it appears.\n\n" +
                  build_accessibility_diagnostics(t.app, "send Command+V keystroke"));

    t.accessibility.trusted = true;
    for (const auto direction : {KeyDirection::Down, KeyDirection::Up}) {
        t.keyboard.fail_creation(direction);
        result = send_command_keystroke(t.app, 'z');
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "Could not create the paste event.\n\n" +
                                      build_accessibility_diagnostics(t.app, "create CGEvent for Command+Z"));
        EXPECT_EQ(t.keyboard.live_events(), 0); // the one that was made is released
    }
    EXPECT_TRUE(t.keyboard.posted().empty());
}

TEST(ClearStaleAccessibilityError, ClearsOnlyAccessibilityErrorsOnceTrusted) {
    struct Case {
        bool trusted;
        std::optional<std::string> error;
        bool cleared;
    };
    const Case cases[] = {
        {true, "Enable Accessibility to use Brindle.", true},
        {true, "Brindle is blocked by Accessibility permission.", true},
        {true, "AXIsProcessTrusted: false", true},
        {true, "enable accessibility", false}, // the match is case-sensitive
        {true, "Enable Input Monitoring and restart Brindle.", false},
        {true, std::nullopt, false},
        {false, "Enable Accessibility to use Brindle.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.value_or("absent"));
        TestApp t;
        t.accessibility.trusted = c.trusted;
        t.with_state([&](StateRecord& s) {
            s.last_status = "before";
            s.last_error = c.error;
            clear_stale_accessibility_error(t.app, s);
            EXPECT_EQ(s.last_error, c.cleared ? std::nullopt : c.error);
            EXPECT_EQ(s.last_status, c.cleared ? "Accessibility permission is active." : "before");
        });
    }
}

} // namespace
} // namespace brindle
