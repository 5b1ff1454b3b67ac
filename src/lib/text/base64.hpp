#pragma once
// Standard Base64 (RFC 4648: "+" and "/", "=" padding, no line breaks), written for the image previews
// of the history: a 1.5 MB image becomes a 2 MB data URL on every save, so the encoder works on whole
// 3-byte groups through a table of character pairs instead of character by character. A stored image is
// kept as that text alone, and decoded again when its bytes are needed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// Number of characters `append_base64` writes for `size` input bytes.
constexpr std::size_t base64_length(std::size_t size) {
    return (size + 2) / 3 * 4;
}

// Appends the Base64 form of `bytes` to `out`.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

// Number of bytes that `text`, as `append_base64` writes it, stands for; 0 for a text whose length is
// not a multiple of four.
std::size_t base64_decoded_length(std::string_view text);

// The bytes of `text` as `append_base64` writes it; nothing for any other text.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

} // namespace brindle
