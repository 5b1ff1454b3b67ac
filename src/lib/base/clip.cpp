/*
 * Keeps clip payloads comparable and measurable however an image is held, as bytes or as Base64
 * inside a data URL that is decoded only on demand. The fingerprint streams the kind word,
 * separators and content through a local SipHash13 hasher, so they are never joined into one
 * buffer, and writes the 64-bit result as hexadecimal after the kind word.
 */
#include "lib/base/clip.hpp"

#include "lib/text/base64.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace brindle {

namespace {

// SipHash-1-3 with both key halves zero, fed incrementally so the framing bytes and the content need not
// be joined into one buffer first.
class SipHash13 {
  public:
    // Input is buffered into 8-byte words: a partial word left by an earlier call is topped up
    // first, then whole words are compressed straight from the input, and the rest waits in
    // pending_. With 5 bytes pending and 10 new ones, 3 complete the word, which is compressed,
    // and the last 7 are kept.
    void update(const void* data, std::size_t size) {
        // Empty content may come without any storage (an empty vector's data() is null), and memcpy is
        // undefined for a null pointer even when it copies nothing.
        if (size == 0) {
            return;
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        total_ += size;
        if (pending_size_ > 0) {
            const std::size_t take = std::min(size, 8 - pending_size_);
            std::memcpy(pending_ + pending_size_, bytes, take);
            pending_size_ += take;
            bytes += take;
            size -= take;
            if (pending_size_ < 8) {
                return;
            }
            compress(load(pending_));
            pending_size_ = 0;
        }
        while (size >= 8) {
            compress(load(bytes));
            bytes += 8;
            size -= 8;
        }
        std::memcpy(pending_, bytes, size);
        pending_size_ = size;
    }

    std::uint64_t finish() {
        // The final word carries the total length modulo 256 in its top byte and the 0 to 7
        // pending bytes from the bottom up; 13 bytes fed leave 5 pending, giving 13 << 56 with
        // those 5 bytes in the low positions.
        std::uint64_t last = static_cast<std::uint64_t>(total_ & 0xFF) << 56;
        for (std::size_t i = 0; i < pending_size_; ++i) {
            last |= static_cast<std::uint64_t>(pending_[i]) << (8 * i);
        }
        compress(last);
        v2_ ^= 0xFF;
        round();
        round();
        round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

  private:
    // Reads the 8 bytes as a little-endian word on any host, so a fingerprint does not depend on
    // the machine's byte order.
    static std::uint64_t load(const unsigned char* p) {
        std::uint64_t value;
        std::memcpy(&value, p, 8);
        if constexpr (std::endian::native == std::endian::big) {
            value = __builtin_bswap64(value);
        }
        return value;
    }

    void round() {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }

    void compress(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }

    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    unsigned char pending_[8]{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0;
};

// The Base64 part of the data URL; an offset past its end yields an empty view instead of letting
// substr throw.
std::string_view encoded_text(const ImagePayload& image) {
    const std::string_view url(*image.encoded);
    return image.encoded_from <= url.size() ? url.substr(image.encoded_from) : std::string_view{};
}

} // namespace

SharedBytes image_bytes(const ImagePayload& image) {
    if (image.bytes) {
        return image.bytes;
    }
    // A missing or undecodable encoded text gives an empty buffer, never null, so callers may
    // dereference the result.
    auto decoded = image.encoded ? decode_base64(encoded_text(image)) : std::nullopt;
    return make_shared_bytes(decoded ? std::move(*decoded) : std::vector<std::uint8_t>{});
}

std::uint64_t image_size(const ImagePayload& image) {
    if (image.bytes) {
        return image.bytes->size();
    }
    return image.encoded ? base64_decoded_length(encoded_text(image)) : 0;
}

ClipPayload with_image_bytes(const ClipPayload& payload) {
    const ImagePayload* image = payload.as_image();
    if (image == nullptr || image->bytes) {
        return payload;
    }
    // The result holds the decoded bytes and drops the encoded text, so it no longer shares the
    // data URL.
    return {ImagePayload{image_bytes(*image), image->format, nullptr, 0}};
}

std::uint64_t ClipPayload::byte_size() const {
    if (const auto* t = as_text()) {
        return t->text->size();
    }
    return image_size(*as_image());
}

bool operator==(const ClipPayload& a, const ClipPayload& b) {
    if (const auto* ta = a.as_text()) {
        const auto* tb = b.as_text();
        return tb != nullptr && *ta->text == *tb->text;
    }
    const auto* ia = a.as_image();
    const auto* ib = b.as_image();
    // Format and size are compared first because they cost nothing; both images are decoded only
    // when those match.
    if (ib == nullptr || ia->format != ib->format || image_size(*ia) != image_size(*ib)) {
        return false;
    }
    return *image_bytes(*ia) == *image_bytes(*ib);
}

std::string_view kind_word(ClipKind kind) {
    return kind == ClipKind::Text ? "text" : "image";
}

ClipFingerprint fingerprint_clip(const ClipPayload& payload) {
    static constexpr unsigned char separator = 0xFF;
    SipHash13 hash;
    const std::string_view word = kind_word(payload.kind());
    hash.update(word.data(), word.size());
    hash.update(&separator, 1);
    if (const auto* text = payload.as_text()) {
        hash.update(text->text->data(), text->text->size());
        hash.update(&separator, 1);
    } else {
        const SharedBytes held = image_bytes(*payload.as_image());
        const auto& bytes = *held;
        // An image's length goes in as 8 little-endian bytes ahead of its bytes, whereas a text is
        // closed by a second separator instead.
        unsigned char length[8];
        std::uint64_t n = bytes.size();
        for (unsigned char& byte : length) {
            byte = static_cast<unsigned char>(n & 0xFF);
            n >>= 8;
        }
        hash.update(length, sizeof length);
        hash.update(bytes.data(), bytes.size());
    }
    const std::uint64_t value = hash.finish();

    static constexpr char hex[] = "0123456789abcdef";
    ClipFingerprint out;
    out.reserve(word.size() + 17);
    out.append(word);
    out.push_back('-');
    // Sixteen nibbles, most significant first: a hash of 0x1f on a text gives
    // "text-000000000000001f", the word plus 17 characters as reserved.
    for (int shift = 60; shift >= 0; shift -= 4) {
        out.push_back(hex[(value >> shift) & 0xF]);
    }
    return out;
}

} // namespace brindle
