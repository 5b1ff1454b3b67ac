#include "lib/permissions.hpp"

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
        t.app.values().KEYBOARD_WATCHER_READY = c.ready;
        t.accessibility.trusted = c.accessibility;
        t.app.values().INPUT_MONITORING_TRUSTED = c.input_monitoring;
        EXPECT_EQ(permission_refusal(read_permissions(t.app)), c.text);
    }
    testing::TestApp t;
    t.grant_everything();
    EXPECT_EQ(permission_refusal(read_permissions(t.app)), std::nullopt);
}

} // namespace
} // namespace brindle
