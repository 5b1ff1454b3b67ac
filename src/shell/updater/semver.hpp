#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence: a prerelease sorts
// before its release, prerelease identifiers compare one by one (numeric ones by value and before
// alphanumeric ones, alphanumeric ones in ASCII order, a longer list after its own prefix), and build
// metadata takes no part in the order.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::updater {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;
    std::string build;
};

// Strict: no leading "v", no leading zeros in numbers, no empty identifiers, no surrounding spaces.
std::optional<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

} // namespace brindle::updater
