#pragma once
// Histories for tests, described by their kinds: 't' a text clip, 'i' an image clip. Entry i has the id
// "clip-<i+1>", the preview "p<i>", the text "text <i>" (or two image bytes) and a real fingerprint.

#include "lib/clip.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace brindle::testing {

inline std::vector<StoredClip> sample_history(std::string_view kinds) {
    std::vector<StoredClip> history;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const bool image = kinds[i] == 'i';
        ClipPayload payload = image
                                  ? ClipPayload::image({0x89, static_cast<std::uint8_t>(i)}, ImageFormat::Png)
                                  : ClipPayload::text("text " + std::to_string(i));
        StoredClip clip{.entry = {}, .fingerprint = fingerprint_clip(payload), .payload = payload};
        clip.entry.id = "clip-" + std::to_string(i + 1);
        clip.entry.kind = payload.kind();
        clip.entry.preview = "p" + std::to_string(i);
        clip.entry.size = payload.byte_size();
        if (const auto* text = payload.as_text()) {
            clip.entry.text = text->text;
        } else {
            clip.entry.mime_type = "image/png";
        }
        history.push_back(std::move(clip));
    }
    return history;
}

} // namespace brindle::testing
