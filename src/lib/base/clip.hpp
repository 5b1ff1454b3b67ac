#pragma once
// The records in which Brindle keeps clipboard content, and the fingerprint that tells two contents
// apart. Large contents (texts, image bytes, image data URLs) are held as shared immutable buffers: a
// copy of a clip or of its entry shares them instead of duplicating megabytes, yet stays a complete,
// self-contained value because nothing ever changes a buffer once it is made.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brindle {

enum class ClipKind : std::uint8_t { Text = 0, Image = 1 };
enum class ImageFormat : std::uint8_t { Png = 0, Tiff = 1 };

using SharedText = std::shared_ptr<const std::string>;
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

inline SharedText make_shared_text(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}
inline SharedBytes make_shared_bytes(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

struct TextPayload {
    SharedText text; // never null
};

struct ImagePayload {
    SharedBytes bytes; // null when the image is kept as `encoded` alone
    ImageFormat format = ImageFormat::Png;
    // The same bytes in Base64, from `encoded_from` to the end of this text: the data URL that the history
    // shows anyway. A stored image keeps that one copy (held twice, 20 images would cost 20 MB more), and
    // its bytes are decoded again when they are needed, as for a paste.
    SharedText encoded;
    std::size_t encoded_from = 0;
};

// The bytes of an image, decoded when it is kept encoded alone (empty when that text is not Base64).
SharedBytes image_bytes(const ImagePayload& image);
// Its size in bytes, without decoding.
std::uint64_t image_size(const ImagePayload& image);

// The content of a clip: a text exactly as the pasteboard gave it, or PNG/TIFF bytes as read.
struct ClipPayload {
    std::variant<TextPayload, ImagePayload> content;

    static ClipPayload text(std::string value) { return {TextPayload{make_shared_text(std::move(value))}}; }
    static ClipPayload image(std::vector<std::uint8_t> bytes, ImageFormat format) {
        return {ImagePayload{make_shared_bytes(std::move(bytes)), format, nullptr, 0}};
    }
    // An image kept as the Base64 text from `from` to the end of `encoded` (a data URL).
    static ClipPayload encoded_image(SharedText encoded, std::size_t from, ImageFormat format) {
        return {ImagePayload{nullptr, format, std::move(encoded), from}};
    }

    [[nodiscard]] ClipKind kind() const {
        return std::holds_alternative<TextPayload>(content) ? ClipKind::Text : ClipKind::Image;
    }
    // The text of a text payload, or null for an image.
    [[nodiscard]] const TextPayload* as_text() const { return std::get_if<TextPayload>(&content); }
    [[nodiscard]] const ImagePayload* as_image() const { return std::get_if<ImagePayload>(&content); }
    // Content length in bytes (UTF-8 bytes for text).
    [[nodiscard]] std::uint64_t byte_size() const;
    // True when both payloads hold the same kind, format and bytes, however each keeps them.
    friend bool operator==(const ClipPayload& a, const ClipPayload& b);
};

// The same payload with an image's bytes at hand: decoded once, for work that needs them more than once.
ClipPayload with_image_bytes(const ClipPayload& payload);

// "text-" or "image-" followed by 16 lower-case hexadecimal digits.
using ClipFingerprint = std::string;

// The part of a clip the page sees; serialised with its members in declaration order.
struct ClipEntry {
    std::string id;
    ClipKind kind = ClipKind::Text;
    std::optional<SharedText> text;
    std::string preview;
    std::uint64_t copied_at = 0;
    std::uint64_t size = 0;
    std::optional<std::string> mime_type;
    std::optional<SharedText> image_preview_data_url;

    [[nodiscard]] ClipEntry clone() const { return *this; }
};

struct StoredClip {
    ClipEntry entry;
    ClipFingerprint fingerprint;
    ClipPayload payload;

    [[nodiscard]] StoredClip clone() const { return *this; }
};

// "text" or "image".
std::string_view kind_word(ClipKind kind);

// SipHash-1-3 with a zero key over the kind word, 0xFF and the content (framed so that a text and an
// image with the same bytes differ). The image format is not fed: PNG and TIFF of the same bytes match.
ClipFingerprint fingerprint_clip(const ClipPayload& payload);

} // namespace brindle
