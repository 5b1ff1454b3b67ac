#pragma once
// Histories for tests, described by their kinds: 't' a text clip, 'i' an image clip. Entry i has the id
// "clip-<i+1>", the preview "p<i>", the text "text <i>" (or two image bytes) and a real fingerprint.

#include "lib/base/clip.hpp"
#include "lib/base/state.hpp"
#include "shell/geometry.hpp"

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

// A text clip whose id is "clip-" followed by the text.
inline StoredClip text_clip(const std::string& text, std::uint64_t copied_at = 100) {
    auto payload = ClipPayload::text(text);
    ClipEntry entry;
    entry.id = "clip-" + text;
    entry.copied_at = copied_at;
    return StoredClip{entry, fingerprint_clip(payload), payload};
}

// An image clip of three equal bytes whose id is "clip-img" followed by the byte's value.
inline StoredClip image_clip(std::uint8_t byte, std::uint64_t copied_at = 100) {
    auto payload = ClipPayload::image({byte, byte, byte}, ImageFormat::Png);
    ClipEntry entry;
    entry.id = "clip-img" + std::to_string(byte);
    entry.kind = ClipKind::Image;
    entry.copied_at = copied_at;
    return StoredClip{entry, fingerprint_clip(payload), payload};
}

// The ids of the history, newest first.
inline std::vector<std::string> history_ids(const StateRecord& state) {
    std::vector<std::string> out;
    for (const StoredClip& clip : state.history) {
        out.push_back(clip.entry.id);
    }
    return out;
}

// A 2880 x 1800 monitor at scale 2 at the origin.
inline const Monitor RETINA{.position = {0, 0}, .size = {2880, 1800}, .scale_factor = 2};

} // namespace brindle::testing
