#include "lib/history/history.hpp"

#include "lib/text/base64.hpp"
#include "lib/text/unicode_text.hpp"
#include "platform/utf8.hpp"

#include <algorithm>

namespace brindle {

std::string text_preview(std::string_view text) {
    // Only the first 97 characters of the collapsed text matter (96 kept, one more to know that the
    // ellipsis is due), so the walk stops there instead of collapsing a whole 256 KiB text.
    std::string preview;
    std::size_t characters = 0;
    std::size_t cut_at = 0; // byte length of the first 96 characters, once there are more
    // Appends one character; true once it was the 97th.
    const auto push = [&](std::string_view character) {
        if (characters == PREVIEW_LENGTH) {
            cut_at = preview.size();
        }
        preview.append(character);
        return ++characters > PREVIEW_LENGTH;
    };
    bool pending_blank = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Step step = decode_utf8(text, pos);
        // The history holds valid text; were a byte ill-formed, the preview shows it as U+FFFD.
        const std::string_view character = step.valid ? text.substr(pos, step.length) : "\uFFFD";
        pos += step.length;
        if (step.valid && is_white_space(step.scalar)) {
            pending_blank = !preview.empty();
            continue;
        }
        // A blank is written only once the next word begins, so trailing whitespace never counts.
        if (pending_blank) {
            pending_blank = false;
            if (push(" ")) {
                break;
            }
        }
        if (push(character)) {
            break;
        }
    }
    if (characters > PREVIEW_LENGTH) {
        preview.resize(cut_at);
        preview.append(PREVIEW_ELLIPSIS);
    }
    return preview;
}

std::string image_data_url(std::string_view mime_type, std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view scheme = "data:";
    static constexpr std::string_view encoding = ";base64,";
    std::string url;
    url.reserve(scheme.size() + mime_type.size() + encoding.size() + base64_length(bytes.size()));
    url.append(scheme);
    url.append(mime_type);
    url.append(encoding);
    append_base64(url, bytes);
    return url;
}

void save_clip(StateRecord& state, ClipPayload payload, ClipFingerprint fingerprint,
               std::uint64_t copied_at_ms, std::string_view status) {
    std::erase_if(state.history, [&](const StoredClip& clip) { return clip.fingerprint == fingerprint; });

    ClipEntry entry;
    entry.id = "clip-" + std::to_string(state.next_clip_number);
    ++state.next_clip_number;
    entry.copied_at = copied_at_ms;
    entry.size = payload.byte_size();
    if (const TextPayload* text = payload.as_text()) {
        entry.kind = ClipKind::Text;
        entry.text = text->text; // shares the payload's immutable buffer
        entry.preview = text_preview(*text->text);
        entry.mime_type = "text/plain";
    } else {
        const ImagePayload& image = *payload.as_image();
        const bool tiff = image.format == ImageFormat::Tiff;
        entry.kind = ClipKind::Image;
        entry.mime_type = tiff ? "image/tiff" : "image/png";
        entry.preview = tiff ? "Image - TIFF" : "Image - PNG";
        if (image_size(image) <= DATA_URL_LIMIT_BYTES) {
            SharedText url = make_shared_text(image_data_url(*entry.mime_type, *image_bytes(image)));
            entry.image_preview_data_url = url;
            // The data URL holds the bytes as well; the history keeps that one copy.
            const std::size_t from = url->find(',') + 1;
            payload = ClipPayload::encoded_image(std::move(url), from, image.format);
        }
    }

    state.history.insert(state.history.begin(),
                         StoredClip{std::move(entry), std::move(fingerprint), std::move(payload)});
    if (state.history.size() > HISTORY_LIMIT) {
        state.history.erase(state.history.begin() + HISTORY_LIMIT, state.history.end());
    }
    state.last_status = std::string(status);
    state.last_error.reset();
}

} // namespace brindle
