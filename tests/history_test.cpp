/*
 * Tests for clip history: the text preview builder, how save_clip builds, orders and trims
 * entries, how image payloads are kept, and the base64 encoder and decoder behind image data URLs.
 * Each history test starts from an empty StateRecord and saves payloads through the local save
 * helper, then reads state.history, whose front is the newest entry. The base64 tests compare the
 * table-driven encoder with a per-byte reference encoder over every length up to 599, and check
 * that decoding round-trips that output and refuses malformed text.
 */
#include "lib/history/clip_json.hpp"
#include "lib/history/history.hpp"
#include "lib/text/base64.hpp"
#include "lib/text/json_writer.hpp"

#include "support/sample_history.hpp"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using testing::history_ids;

// Concatenates n copies of piece; n of zero gives an empty string.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.append(piece);
    }
    return out;
}

// Fingerprints the payload before it is moved into save_clip, since save_clip needs both. The
// timestamp defaults to 1000 when a test does not care about it.
void save(StateRecord& state, ClipPayload payload, std::uint64_t at_ms = 1000) {
    ClipFingerprint fp = fingerprint_clip(payload);
    save_clip(state, std::move(payload), std::move(fp), at_ms, "Copied text saved.");
}

// The limit counts scalar values, not bytes, and applies after whitespace is collapsed. For
// example, 95 'a' then "   b" collapses to 95 'a', one blank, then 'b'. The blank is the 96th
// character, so 'b' is cut and "..." follows the blank. Trailing blanks are trimmed before the
// count, so 96 'a' followed by blanks is not cut.
TEST(TextPreview, CollapsesWhitespaceAndCutsAtNinetySixScalarValues) {
    static const struct {
        const char* name;
        std::string text;
        std::string preview;
    } cases[] = {
        {"blanks, newline+tab, runs", "  first line\n\tsecond   word  ", "first line second word"},
        {"96 characters whole", std::string(96, 'a'), std::string(96, 'a')},
        {"97 characters cut", std::string(97, 'a'), std::string(96, 'a') + "..."},
        {"96 characters then trailing blanks", std::string(96, 'a') + " \n ", std::string(96, 'a')},
        {"two-byte letters cut by characters", repeat("\u0436", 200), repeat("\u0436", 96) + "..."},
        {"four-byte characters cut by characters", repeat("\U0001F600", 100),
         repeat("\U0001F600", 96) + "..."},
        {"the 96th character is the joining blank", std::string(95, 'a') + "   b",
         std::string(95, 'a') + " ..."},
        {"Unicode White_Space splits words",
         "\u00A0\u3000x\u2028y\u0085z\u1680w\u200A\u202Fv\u205Fu\u2029\x0B\x0C\r", "x y z w v u"},
        {"non-White_Space format characters stay", "a\u200Bb\uFEFFc", "a\u200Bb\uFEFFc"},
        {"only whitespace", " \t\n\u3000", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_preview(c.text), c.preview) << c.name;
    }
}

// Saving A, B, C and then A again removes clip-1, which held the first A, and puts A back in front
// as clip-4. That leaves clip-4, clip-3 and clip-2.
TEST(SaveClip, ReCopyingAnOlderEntryMovesItToTheFrontWithANewId) {
    StateRecord state;
    save(state, ClipPayload::text("A"), 1);
    save(state, ClipPayload::text("B"), 2);
    save(state, ClipPayload::text("C"), 3);
    save(state, ClipPayload::text("A"), 4);

    EXPECT_EQ(history_ids(state), (std::vector<std::string>{"clip-4", "clip-3", "clip-2"}));
    const ClipEntry& front = state.history.front().entry;
    EXPECT_EQ(**front.text, "A");
    EXPECT_EQ(front.copied_at, 4u);
    // Every save takes a number, including one that replaces an equal entry. Four saves therefore
    // leave 5 as the next number.
    EXPECT_EQ(state.next_clip_number, 5u);
}

// Twenty saves give clip-1 to clip-20. Saving "clip 7" again removes clip-7 and adds clip-21, so
// the count stays 20 and clip-1 is still last. A new content then makes 21 entries, and the
// oldest, clip-1, is dropped.
TEST(SaveClip, KeepsTheTwentyNewest) {
    StateRecord state;
    for (int i = 1; i <= 20; ++i) {
        save(state, ClipPayload::text("clip " + std::to_string(i)));
    }
    // A content equal to one in the middle: still 20, nothing else dropped.
    save(state, ClipPayload::text("clip 7"));
    ASSERT_EQ(state.history.size(), 20u);
    EXPECT_EQ(state.history.front().entry.id, "clip-21");
    EXPECT_EQ(state.history.back().entry.id, "clip-1");

    // A new content drops the oldest.
    save(state, ClipPayload::text("new"));
    ASSERT_EQ(state.history.size(), 20u);
    EXPECT_EQ(state.history.front().entry.id, "clip-22");
    EXPECT_EQ(state.history.back().entry.id, "clip-2");
}

TEST(SaveClip, BuildsTextEntriesSharingThePayloadText) {
    StateRecord state;
    // These two fields are set beforehand so the test can see that last_error is cleared and
    // current_index is left as it was.
    state.last_error = "Earlier failure.";
    state.current_index = 3;
    const std::string text = "  line one\n\tline two  ";
    save_clip(state, ClipPayload::text(text), fingerprint_clip(ClipPayload::text(text)), 77,
              "Copied text saved.");

    const StoredClip& clip = state.history.front();
    EXPECT_EQ(clip.entry.kind, ClipKind::Text);
    EXPECT_EQ(**clip.entry.text, text);
    EXPECT_EQ(clip.entry.text->get(), clip.payload.as_text()->text.get())
        << "the text must be shared, not copied";
    EXPECT_EQ(clip.entry.preview, "line one line two");
    // Size is the byte length of the raw text, blanks included, not the length of the preview.
    EXPECT_EQ(clip.entry.size, text.size());
    EXPECT_EQ(clip.entry.mime_type, "text/plain");
    EXPECT_FALSE(clip.entry.image_preview_data_url);
    EXPECT_EQ(clip.fingerprint, fingerprint_clip(ClipPayload::text(text)));
    EXPECT_EQ(state.last_status, "Copied text saved.");
    EXPECT_FALSE(state.last_error);
    EXPECT_EQ(state.current_index, 3u) << "save_clip leaves the session fields alone";
}

// Each pair of rows brackets the data URL limit. 1'572'864 bytes still gets a URL and one byte
// more does not, whatever the image format.
TEST(SaveClip, BuildsImageEntriesWithDataUrlsUpToTheLimit) {
    static const struct {
        std::size_t size;
        ImageFormat format;
        const char* mime;
        const char* preview;
        bool has_url;
    } cases[] = {
        {1'572'864, ImageFormat::Png, "image/png", "Image - PNG", true},
        {1'572'865, ImageFormat::Png, "image/png", "Image - PNG", false},
        {5, ImageFormat::Tiff, "image/tiff", "Image - TIFF", true},
        {8'388'608, ImageFormat::Tiff, "image/tiff", "Image - TIFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        StateRecord state;
        save(state, ClipPayload::image(std::vector<std::uint8_t>(c.size, 0xA7), c.format));
        const ClipEntry& entry = state.history.front().entry;
        EXPECT_EQ(entry.kind, ClipKind::Image);
        EXPECT_FALSE(entry.text);
        EXPECT_EQ(entry.size, c.size);
        EXPECT_EQ(entry.mime_type, c.mime);
        EXPECT_EQ(entry.preview, c.preview);
        ASSERT_EQ(entry.image_preview_data_url.has_value(), c.has_url);
        if (c.has_url) {
            const std::string prefix = std::string("data:") + c.mime + ";base64,";
            const std::string& url = **entry.image_preview_data_url;
            EXPECT_EQ(url.substr(0, prefix.size()), prefix);
            // The URL length is the prefix plus the exact base64 length of the image bytes, so it
            // holds nothing beyond the encoded image.
            EXPECT_EQ(url.size(), prefix.size() + base64_length(c.size));
        } else {
            // Without a data URL, the JSON form of an image entry carries explicit nulls for both
            // text and imagePreviewDataUrl.
            std::string json;
            JsonWriter writer(json);
            write_clip_entry(writer, entry);
            EXPECT_NE(json.find(R"("text":null)"), std::string::npos) << json;
            EXPECT_NE(json.find(R"("imagePreviewDataUrl":null)"), std::string::npos) << json;
        }
    }
}

// Five bytes encode as one full 3-byte group (four characters) and a 2-byte tail (three characters
// plus one '='), giving eight characters after the prefix.
TEST(SaveClip, EncodesTheImageBytesInTheDataUrl) {
    StateRecord state;
    save(state, ClipPayload::image({'a', 'b', 'c', 0xFB, 0xFF}, ImageFormat::Png));
    EXPECT_EQ(**state.history.front().entry.image_preview_data_url, "data:image/png;base64,YWJj+/8=");
}

// Images small enough for a data URL keep only that URL string, shared with the entry, and drop
// the raw bytes. Byte size, image_bytes, equality and the fingerprint must still match the
// original payload. An image over the limit keeps its bytes.
TEST(SaveClip, KeepsAnImageOnceAsItsDataUrlAndGivesItsBytesBack) {
    static const struct {
        std::size_t size;
        ImageFormat format;
        bool encoded; // kept as the data URL alone
    } cases[] = {
        {1, ImageFormat::Png, true},
        {1'048'577, ImageFormat::Tiff, true},
        {DATA_URL_LIMIT_BYTES + 1, ImageFormat::Png, false}, // no data URL: the bytes stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<std::uint8_t> bytes(c.size);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Gives each position a value derived from its index, so a shifted, truncated or
            // reordered copy fails the byte comparison.
            bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
        }
        const ClipPayload original = ClipPayload::image(bytes, c.format);
        StateRecord state;
        save(state, original);
        const StoredClip& stored = state.history.front();
        const ImagePayload& image = *stored.payload.as_image();
        EXPECT_EQ(image.bytes == nullptr, c.encoded);
        if (c.encoded) {
            EXPECT_EQ(image.encoded, *stored.entry.image_preview_data_url) << "the entry's own text";
        }
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(stored.payload.byte_size(), c.size);
        EXPECT_EQ(*image_bytes(image), bytes);
        EXPECT_EQ(stored.payload, original);
        EXPECT_EQ(fingerprint_clip(stored.payload), fingerprint_clip(original));
    }
}

// A plain one-character-at-a-time encoder to check the table-driven one against.
std::string reference_base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Packs up to three bytes into the top 24 bits of group, then emits four 6-bit alphabet
    // indices, from the high bits down.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            group |= std::uint32_t(bytes[i + 1]) << 8;
        }
        if (i + 2 < bytes.size()) {
            group |= bytes[i + 2];
        }
        out.push_back(alphabet[(group >> 18) & 63]);
        out.push_back(alphabet[(group >> 12) & 63]);
        // A 1-byte tail leaves the last two characters as '='. A 2-byte tail leaves only the last
        // one as '='.
        out.push_back(i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? alphabet[group & 63] : '=');
    }
    return out;
}

TEST(Base64, MatchesTheStandardVectorsAndAReferenceEncoder) {
    static const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        std::string out;
        const std::string_view text(plain);
        append_base64(out, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        EXPECT_EQ(out, encoded);
    }
    std::vector<std::uint8_t> bytes;
    // Each pass encodes the current vector and then adds one byte, covering lengths 0 to 599 and
    // so every remainder modulo 3. The "prefix" start checks that the encoder appends and does not
    // overwrite.
    for (int n = 0; n < 600; ++n) {
        std::string out = "prefix";
        append_base64(out, bytes);
        ASSERT_EQ(out, "prefix" + reference_base64(bytes)) << n;
        // And back, with the length told from the text alone.
        const std::string_view text = std::string_view(out).substr(6);
        // substr(6) drops the six characters of "prefix" before decoding.
        EXPECT_EQ(base64_decoded_length(text), bytes.size()) << n;
        EXPECT_EQ(decode_base64(text), bytes) << n;
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

TEST(Base64, DecodesOnlyWhatTheEncoderWrites) {
    // The rejected inputs, in order: short padding, a length that is not a multiple of four, an
    // embedded space, a character after '=', padding followed by more text, three '=', and '-' and
    // '_', which are outside the standard alphabet.
    for (const char* text : {"Zg=", "Zm9vY", "Zm9v Zg==", "Zm9vYg=a", "Zg==Zg==", "Z===", "Zm-v", "Zm_v"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decode_base64(text));
    }
    // A length that cannot come from the encoder yields zero.
    EXPECT_EQ(base64_decoded_length("Zm9vY"), 0u);
}

} // namespace
} // namespace brindle
