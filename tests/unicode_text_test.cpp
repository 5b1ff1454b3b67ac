/*
 * Checks the strict UTF-8 helpers and Unicode White_Space handling. sanitize_utf8 replaces
 * ill-formed bytes with U+FFFD, and is_valid_utf8 and decode_utf8 follow the same rules.
 * is_white_space, is_blank and trim_white_space read code points only from well-formed sequences,
 * so malformed bytes never count as white space.
 */
#include "lib/text/unicode_text.hpp"
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brindle {
namespace {

// A lead byte that can start a sequence takes its valid continuation bytes into one U+FFFD, as the
// cut-short cases show. Each byte of an overlong, surrogate or out-of-range form is replaced on
// its own.
TEST(Utf8, DecodesStrictlyAndReplacesEachMaximalIllFormedPart) {
    static const struct {
        const char* name;
        std::string bytes;
        std::string sanitized;
    } cases[] = {
        {"ASCII", "plain", "plain"},
        {"two, three and four bytes", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x90\x88",
         "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x90\x88"},
        {"the largest scalar value", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"a stray continuation byte", "a\x80z", "a\uFFFDz"},
        {"an overlong two-byte form", "\xC0\xAF", "\uFFFD\uFFFD"},
        {"an overlong three-byte form", "\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
        {"a surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a lead byte that never starts a sequence", "\xFF", "\uFFFD"},
        {"a sequence cut short by the next character", "\xE6\x97(", "\uFFFD("},
        {"a sequence cut short by the end", "ok\xF0\x9F\x90", "ok\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitize_utf8(c.bytes), c.sanitized);
        // A string is valid exactly when sanitizing leaves it unchanged, and sanitizing always
        // yields valid UTF-8.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.sanitized);
        EXPECT_TRUE(is_valid_utf8(sanitize_utf8(c.bytes)));
    }
    // Decoding at offset 0 reads exactly the three bytes of U+20AC and stops before the '!'.
    const Utf8Step step = decode_utf8("\xE2\x82\xAC!", 0);
    EXPECT_TRUE(step.valid);
    EXPECT_EQ(step.scalar, U'\u20AC');
    EXPECT_EQ(step.length, 3u);
}

TEST(UnicodeText, TakesWhiteSpaceFromTheOneTable) {
    for (const char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                             U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
    }
    // These look empty on screen but are not White_Space, so is_blank and trimming keep them.
    for (const char32_t c : {U'\u0008', U'\u000E', U'x', U'\u200B', U'\u2060', U'\uFEFF', U'\u180E'}) {
        EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
    }
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\u3000\u2028"));
    EXPECT_FALSE(is_blank(" \u200B "));
    EXPECT_FALSE(is_blank("\xC0\xA0")); // an overlong space is no space
}

// Only leading and trailing White_Space goes. Bytes that do not decode stay unchanged, neither
// trimmed nor replaced.
TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnlyAtTheEnds) {
    EXPECT_EQ(trim_white_space("\t\n a b \r\v\f"), "a b");
    EXPECT_EQ(trim_white_space("\u0085\u00A0\u1680x\u2000\u200A\u2028\u2029\u205F\u3000"), "x");
    EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B"); // zero-width space is not White_Space
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space(" \xE2\x80 "), "\xE2\x80");                 // a truncated sequence is kept
    EXPECT_EQ(trim_white_space("\xC0\xA0x\xC0\xA0"), "\xC0\xA0x\xC0\xA0"); // and so is an overlong space
}

} // namespace
} // namespace brindle
