/*
 * Checks checked_external_url on table-driven inputs: which strings it accepts as https addresses
 * on the product site, how it trims whitespace around them, and how it percent-encodes characters
 * inside an accepted address. An accepted input yields the expected string. A refused one yields
 * "Unsupported URL: " followed by the input exactly as given.
 */
#include "lib/commands/external_url.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using namespace std::string_literals;

// Only https with the exact host, no port, no user part and an empty path or one that starts with
// "/" is accepted. A query straight after the host is refused. Surrounding ASCII blanks and
// newlines are trimmed, as are the U+00A0 and U+3000 spaces; a newline, carriage return or NUL
// inside the address is refused.
TEST(CheckedExternalUrl, AcceptsHttpsAddressesOnTheProductSiteOnly) {
    static const struct {
        std::string url;
        // The "s" literals keep their bytes after an embedded NUL; without it the std::string
        // would stop at the NUL.
        const char* opened; // nullptr: refused
    } cases[] = {
        {"https://brindle.app/pricing", "https://brindle.app/pricing"},
        {"HTTPS://BRINDLE.APP/PRICING", "HTTPS://BRINDLE.APP/PRICING"}, // accepted, case kept
        {"https://brindle.app", "https://brindle.app"},
        {"https://brindle.app/", "https://brindle.app/"},
        {"https://brindle.app/a?b=c#d", "https://brindle.app/a?b=c#d"},
        {"  https://brindle.app/docs  ", "https://brindle.app/docs"},
        {"\nhttps://brindle.app/docs\n", "https://brindle.app/docs"},
        {"\u00a0https://brindle.app/docs\u3000", "https://brindle.app/docs"},
        {"https://brindle.app?x=1", nullptr},
        {"https://brindle.app.evil.example/", nullptr},
        {"https://brindle.apps/", nullptr},
        {"https://brindle.app:443/", nullptr},
        {"https://brindle.app@evil.example/", nullptr},
        {"https://evil.example/https://brindle.app/", nullptr},
        {"http://brindle.app/", nullptr},
        {"ftp://brindle.app/", nullptr},
        {"file://brindle.app/", nullptr},
        {"javascript://brindle.app/%0aalert(1)", nullptr},
        {"https:/brindle.app/", nullptr},
        {"https:// brindle.app/", nullptr},
        {"https://brindle.app/a\nb", nullptr},
        {"https://brindle.app/a\rb", nullptr},
        {"https://brindle.app/a\0b"s, nullptr},
        {"\0https://brindle.app/"s, nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"-https://brindle.app/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto result = checked_external_url(c.url);
        if (c.opened != nullptr) {
            // Streaming error() explains an unexpected refusal in the failure message.
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(*result, c.opened);
        } else {
            ASSERT_FALSE(result.has_value()) << *result;
            // The error quotes the untrimmed input, so the blank-only case reports its spaces.
            EXPECT_EQ(result.error(), "Unsupported URL: " + c.url);
        }
    }
}

TEST(CheckedExternalUrl, HandsTheRunnerOnlyUrlCharacters) {
    // Blanks, quotes, shell and control characters and non-ASCII bytes inside an accepted address reach
    // the process runner percent-encoded, so the opener can never read them as anything but a URL.
    static const struct {
        std::string url;
        const char* opened;
    } cases[] = {
        {"https://brindle.app/a b", "https://brindle.app/a%20b"},
        {"https://brindle.app/\"'`$(id)`;|&<>\\^{}",
         "https://brindle.app/%22'%60$(id)%60;%7C&%3C%3E%5C%5E%7B%7D"},
        {"https://brindle.app/\t\x1b\x7f", "https://brindle.app/%09%1B%7F"},
        {"https://brindle.app/caf\u00e9", "https://brindle.app/caf%C3%A9"},
        {"https://brindle.app/%41%zz", "https://brindle.app/%41%zz"},
    };
    // Characters such as ', $, (, ), ; and & stay as they are. Existing percent signs are not
    // encoded again, even before "zz", which is not hex.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // value_or turns a refusal into "<refused>", so a failed case prints a readable value
        // instead of throwing.
        EXPECT_EQ(checked_external_url(c.url).value_or("<refused>"), c.opened);
    }
}

} // namespace
} // namespace brindle
