#include "lib/base/clip.hpp"
#include "lib/text/json_writer.hpp"

#include <gtest/gtest.h>

#include <set>

namespace brindle {
namespace {

TEST(FingerprintClip, MatchesWorkedValues) {
    EXPECT_EQ(fingerprint_clip(ClipPayload::text("abc")), "text-46f3e23cd664bbcd");
    EXPECT_EQ(fingerprint_clip(ClipPayload::image({0x61, 0x62, 0x63}, ImageFormat::Png)),
              "image-2e1cb63ca3f19bcd");
    EXPECT_EQ(fingerprint_clip(ClipPayload::text("")), "text-6989607936265dcb");
}

TEST(FingerprintClip, MatchesAReferenceForContentOfManyBlocks) {
    // Computed with an independent SipHash-1-3, which gives the worked values above too: the content
    // runs through the whole-block loop and joins the framing bytes across block edges.
    std::vector<std::uint8_t> image(4099);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>((i * 31 + 17) % 256);
    }
    EXPECT_EQ(fingerprint_clip(ClipPayload::text(std::string(100, 'x'))), "text-306d27e95b094c7c");
    EXPECT_EQ(fingerprint_clip(ClipPayload::image(image, ImageFormat::Tiff)), "image-b8625d1ef8480a07");
}

TEST(FingerprintClip, IsDefinedForAnEmptyImage) {
    // An empty vector has no data pointer; the hash must not hand it to memcpy (the sanitizers check).
    EXPECT_EQ(fingerprint_clip(ClipPayload::image({}, ImageFormat::Png)), "image-6cfc668157a0d47e");
    EXPECT_EQ(fingerprint_clip(ClipPayload::image({}, ImageFormat::Tiff)), "image-6cfc668157a0d47e");
}

TEST(FingerprintClip, IgnoresImageFormatButNotTrailingWhitespace) {
    const std::vector<std::uint8_t> bytes(1000, 0x5A);
    EXPECT_EQ(fingerprint_clip(ClipPayload::image(bytes, ImageFormat::Png)),
              fingerprint_clip(ClipPayload::image(bytes, ImageFormat::Tiff)));
    EXPECT_NE(fingerprint_clip(ClipPayload::text("abc")), fingerprint_clip(ClipPayload::text("abc\n")));
    EXPECT_NE(fingerprint_clip(ClipPayload::text("abc")), fingerprint_clip(ClipPayload::text("abc ")));
}

TEST(FingerprintClip, FeedsLongContentInBlocksConsistently) {
    // Lengths around the 8-byte block edges must all hash differently and deterministically.
    std::set<std::string> seen;
    for (std::size_t n = 0; n < 40; ++n) {
        const auto fp = fingerprint_clip(ClipPayload::text(std::string(n, 'x')));
        EXPECT_EQ(fp, fingerprint_clip(ClipPayload::text(std::string(n, 'x'))));
        EXPECT_EQ(fp.size(), 21u);
        seen.insert(fp);
    }
    EXPECT_EQ(seen.size(), 40u);
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    std::string out;
    append_json_string(out, std::string("a\"b\\c\n\t\r\b\f\x01\x1f\x7f", 13));
    EXPECT_EQ(out, R"("a\"b\\c\n\t\r\b\f\u0001\u001f)"
                   "\x7f\"");
}

} // namespace
} // namespace brindle
