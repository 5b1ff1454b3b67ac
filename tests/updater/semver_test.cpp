/*
 * Checks the updater's version parser and its ordering. parse_semver must accept exactly the
 * strict forms marked valid and refuse the rest, and compare_semver must rank every pair of
 * versions in a sorted list the way their positions compare. Build metadata must be left out of
 * that ranking.
 */
#include "shell/updater/semver.hpp"

#include <gtest/gtest.h>

namespace brindle::updater {
namespace {

// The two largest cases bracket the 64-bit limit. 18446744073709551615 is the largest value an
// unsigned 64-bit integer holds, so it must parse; one more must be refused rather than wrap
// around.
TEST(Semver, ParsesStrictSemanticVersionsOnly) {
    static const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"0.1.5", true},
        {"1.0.0-alpha.1", true},
        {"1.0.0-0.3.7", true},
        {"1.0.0-x-y-z.--", true},
        {"1.0.0+20130313144700", true},
        {"1.0.0-beta+exp.sha.5114f85", true},
        {"1.0.0+001", true}, // leading zeros are allowed in build metadata
        {"18446744073709551615.0.0", true},
        {"", false},
        {"1", false},
        {"1.2", false},
        {"1.2.3.4", false},
        {"v1.2.3", false},
        {" 1.2.3", false},
        {"1.2.3 ", false},
        {"01.2.3", false},
        {"1.02.3", false},
        {"1.2.03", false},
        {"1.2.3-01", false}, // numeric prerelease identifiers have no leading zeros
        {"1.2.3-", false},
        {"1.2.3-a..b", false},
        {"1.2.3+", false},
        {"1.2.3-a_b", false},
        {"1.2.-3", false},
        {"18446744073709551616.0.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
    }
}

// The list pins the prerelease rules. Numeric identifiers compare as numbers ("1.0.0-2" before
// "1.0.0-10") and rank below text ones ("-10" before "-alpha"). A shorter identifier list ranks
// below a longer one that it starts ("alpha" before "alpha.1").
TEST(Semver, OrdersByPrecedenceIncludingPrereleases) {
    // Each version precedes every later one.
    const char* ordered[] = {
        "0.1.4",
        "0.1.5-rc.1",
        "0.1.5",
        "0.1.6",
        "0.9.0",
        "0.10.0",
        "1.0.0-0",
        "1.0.0-1",
        "1.0.0-2",
        "1.0.0-10",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.1",
        "1.1.0",
        "2.0.0",
    };
    const std::size_t n = std::size(ordered);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const auto a = parse_semver(ordered[i]);
            const auto b = parse_semver(ordered[j]);
            ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[j];
            // Comparing the indices gives the expected answer. For i = 2 ("0.1.5") and j = 1
            // ("0.1.5-rc.1"), i <=> j is greater, so the release must rank above its prerelease; i
            // == j checks that each version equals itself.
            EXPECT_EQ(compare_semver(*a, *b), i <=> j) << ordered[i] << " vs " << ordered[j];
        }
    }
}

TEST(Semver, IgnoresBuildMetadataInTheOrder) {
    const auto a = parse_semver("1.0.0+build.1");
    const auto b = parse_semver("1.0.0+build.2");
    const auto c = parse_semver("1.0.0-rc.1+build.9");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(compare_semver(*a, *b), std::strong_ordering::equal);
    // A prerelease still ranks below its release when both carry build metadata.
    EXPECT_EQ(compare_semver(*c, *a), std::strong_ordering::less);
}

} // namespace
} // namespace brindle::updater
