#pragma once
// History insertion: the one way a new clip enters the history. An earlier copy of the same content is
// removed, so re-copying something moves it to the front under a new id; the history keeps the 20
// newest clips. The entry shares the payload's text buffer, and an image's data URL is encoded once
// here, so a snapshot later copies pointers, not megabytes.

#include "lib/base/clip.hpp"
#include "lib/base/state.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brindle {

inline constexpr std::size_t PREVIEW_LENGTH = 96;
inline constexpr std::string_view PREVIEW_ELLIPSIS = "...";
inline constexpr std::uint64_t DATA_URL_LIMIT_BYTES = 1'572'864;

// Saves the clip at the front of the history, with the caller holding the state lock for the whole
// call. Sets last_status to `status` and clears last_error. Publishes nothing; cannot fail.
void save_clip(StateRecord& state, ClipPayload payload, ClipFingerprint fingerprint,
               std::uint64_t copied_at_ms, std::string_view status);

// The text split into words at White_Space, joined with single blanks, cut at 96 scalar values and
// followed by "..." when the joined text is longer.
std::string text_preview(std::string_view text);

// "data:<mime type>;base64,<bytes>".
std::string image_data_url(std::string_view mime_type, std::span<const std::uint8_t> bytes);

} // namespace brindle
