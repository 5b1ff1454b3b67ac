#pragma once
// Histories for command tests: clips saved the way the clipboard watcher saves them, newest first, with
// ids clip-1, clip-2, ... in saving order.

#include "lib/history.hpp"
#include "lib/state.hpp"

#include <string>
#include <vector>

namespace brindle::testing {

// One element per clip, oldest first: a text, or "image" for a small PNG image clip.
inline void save_sample_clips(StateRecord& state, const std::vector<std::string>& oldest_first) {
    std::uint64_t at = 1'700'000'000'000;
    for (const std::string& content : oldest_first) {
        ClipPayload payload =
            content == "image"
                ? ClipPayload::image({0x89, 'P', 'N', 'G', static_cast<std::uint8_t>(at & 0xFF)},
                                     ImageFormat::Png)
                : ClipPayload::text(content);
        ClipFingerprint fingerprint = fingerprint_clip(payload);
        save_clip(state, std::move(payload), std::move(fingerprint), at++, "saved");
    }
}

} // namespace brindle::testing
