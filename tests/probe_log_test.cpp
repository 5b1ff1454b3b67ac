/*
 * Checks that position_log_enabled accepts only "1", "on", "yes" and "true", in any letter case,
 * and rejects everything else, including padded words, partial words, other words, an empty string
 * and a null pointer.
 */
#include "lib/overlay/probe_log.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

TEST(PositionLogSwitch, AcceptsOnlyTheFourWords) {
    for (const char* on : {"1", "on", "yes", "true", "TRUE", "Yes", "oN"}) {
        EXPECT_TRUE(position_log_enabled(on)) << on;
    }
    for (const char* off : {"0", "no", "off", "", " yes", "y", "enabled", "true\n", "\xff"}) {
        EXPECT_FALSE(position_log_enabled(off)) << off;
    }
    EXPECT_FALSE(position_log_enabled(nullptr));
}

} // namespace
} // namespace brindle
