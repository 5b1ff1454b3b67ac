#include "lib/cycle/accessibility_diagnostics.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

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

} // namespace
} // namespace brindle
