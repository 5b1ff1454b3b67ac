/*
 * Parses semantic-version text into a SemVer and orders two SemVers by precedence. parse_semver
 * takes the text apart from the right. It cuts off build metadata at the first '+', then the
 * prerelease at the first '-' of what remains, and requires exactly three numeric core parts in
 * the rest. split_dots, valid_identifier and parse_number check each piece. compare_semver
 * compares the three numbers, then the prerelease lists one identifier at a time through
 * compare_identifier, and never looks at the build text.
 */
#include "shell/updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace brindle::updater {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), is_digit);
}

// A numeric identifier: "0" or digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (s.empty() || !all_digits(s) || (s.size() > 1 && s.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// Always returns at least one part: "" gives [""] and "a..b" gives ["a", "", "b"], so empty pieces
// reach the callers' identifier checks and are refused there.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = s.find('.', start);
        parts.push_back(
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

bool valid_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_identifier_char);
}

// Numeric identifiers sort before alphanumeric ones, so "2" < "alpha". Two alphanumeric
// identifiers compare bytewise, so "Beta" < "alpha".
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // Both are valid numbers without leading zeros, so the longer one is the larger.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        // With equal lengths a bytewise compare matches the numeric one, so "19" < "21".
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

} // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    std::string_view rest = text;
    // The '+' is looked for first so that a '-' inside build metadata, as in "1.0.0+x-y", is not
    // taken for the prerelease separator.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        const auto build = rest.substr(plus + 1);
        for (const auto part : split_dots(build)) {
            if (!valid_identifier(part)) {
                return std::nullopt;
            }
        }
        // Build identifiers are only checked for characters, not for leading zeros, so "+001" is
        // accepted and kept as one text.
        version.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // Only the first dash separates, so "1.0.0-rc-1.2" gives the prerelease ["rc-1", "2"].
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (const auto part : split_dots(rest.substr(dash + 1))) {
            // A numeric prerelease identifier must have no leading zero: "-01" is refused, while
            // "-0a" passes as alphanumeric.
            if (!valid_identifier(part) || (all_digits(part) && !parse_number(part))) {
                return std::nullopt;
            }
            version.prerelease.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    const auto core = split_dots(rest);
    if (core.size() != 3) {
        return std::nullopt;
    }
    const auto major = parse_number(core[0]);
    const auto minor = parse_number(core[1]);
    const auto patch = parse_number(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
    if (const auto c = a.major <=> b.major; c != 0) {
        return c;
    }
    if (const auto c = a.minor <=> b.minor; c != 0) {
        return c;
    }
    if (const auto c = a.patch <=> b.patch; c != 0) {
        return c;
    }
    // A release sorts after every prerelease of the same version.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        // Reached when at least one list is empty. Because false < true, the version without a
        // prerelease is the greater, so 1.0.0 > 1.0.0-alpha; two empty lists compare equal.
        return a.prerelease.empty() <=> b.prerelease.empty();
    }
    const auto n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) {
            return c;
        }
    }
    // When all shared identifiers are equal the longer list wins, so 1.0.0-alpha < 1.0.0-alpha.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

} // namespace brindle::updater
