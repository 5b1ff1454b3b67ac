#include "lib/history/clip_json.hpp"

#include "lib/text/json_writer.hpp"

namespace brindle {

void write_kind_field(JsonWriter& writer, ClipKind kind) {
    writer.key("kind");
    writer.string(kind_word(kind));
}

void write_clip_entry(JsonWriter& writer, const ClipEntry& entry) {
    const auto shared = [](const std::optional<SharedText>& text) -> std::optional<std::string_view> {
        if (text && *text) {
            return std::string_view(**text);
        }
        return std::nullopt;
    };
    writer.begin_object();
    writer.key("id");
    writer.string(entry.id);
    write_kind_field(writer, entry.kind);
    writer.key("text");
    writer.optional_string(shared(entry.text));
    writer.key("preview");
    writer.string(entry.preview);
    writer.key("copiedAt");
    writer.unsigned_integer(entry.copied_at);
    writer.key("size");
    writer.unsigned_integer(entry.size);
    writer.key("mimeType");
    writer.optional_string(entry.mime_type);
    writer.key("imagePreviewDataUrl");
    writer.optional_string(shared(entry.image_preview_data_url));
    writer.end_object();
}

} // namespace brindle
