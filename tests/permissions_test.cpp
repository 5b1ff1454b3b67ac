/*
 * Checks permission_refusal over the shared PERMISSION_CASES table, where each mix of watcher
 * readiness, accessibility trust and input monitoring trust maps to an expected refusal text, and
 * checks that granting everything gives no refusal. Also checks which errors
 * clear_stale_accessibility_error removes.
 */
#include "lib/base/permissions.hpp"

#include "support/permission_cases.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

TEST(PermissionRefusal, NamesWhatIsMissingAndNothingWhenAllIsInPlace) {
    for (const testing::PermissionCase& c : testing::PERMISSION_CASES) {
        SCOPED_TRACE(::testing::Message() << "ready " << c.ready << ", accessibility " << c.accessibility
                                          << ", input monitoring " << c.input_monitoring);
        testing::TestApp t;
        // Readiness and input monitoring are set in ProcessValues, while accessibility comes from
        // the fake, so read_permissions is exercised on both sources.
        t.app.values().KEYBOARD_WATCHER_READY = c.ready;
        t.accessibility.trusted = c.accessibility;
        t.app.values().INPUT_MONITORING_TRUSTED = c.input_monitoring;
        EXPECT_EQ(permission_refusal(read_permissions(t.app)), c.text);
    }
    testing::TestApp t;
    t.grant_everything();
    EXPECT_EQ(permission_refusal(read_permissions(t.app)), std::nullopt);
}

TEST(ClearStaleAccessibilityError, ClearsOnlyAccessibilityErrorsOnceTrusted) {
    struct Case {
        bool trusted;
        std::optional<std::string> error;
        bool cleared;
    };
    // An error is cleared only while trust is held and its text is one of the accessibility forms.
    // A cleared error also sets the active status, and any other case leaves the status "before".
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
        testing::TestApp t;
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
