#include "lib/history/clip_json.hpp"

#include "lib/text/json_writer.hpp"

namespace brindle {

void write_kind_field(JsonWriter& writer, ClipKind kind) {
    writer.key("kind");
    writer.string(kind_word(kind));
}

void write_clip_entry(JsonWriter& writer, const ClipEntry& entry) {
    // The full text and the data URL are the entry's shared immutable texts: a writer that cuts long
    // texts out of its output hands them over by reference instead of copying them.
    const auto shared = [](const std::optional<SharedText>& text) -> SharedText {
        return text ? *text : nullptr;
    };
    writer.begin_object();
    writer.key("id");
    writer.string(entry.id);
    write_kind_field(writer, entry.kind);
    writer.key("text");
    writer.shared_string(shared(entry.text));
    writer.key("preview");
    writer.string(entry.preview);
    writer.key("copiedAt");
    writer.unsigned_integer(entry.copied_at);
    writer.key("size");
    writer.unsigned_integer(entry.size);
    writer.key("mimeType");
    writer.optional_string(entry.mime_type);
    writer.key("imagePreviewDataUrl");
    writer.shared_string(shared(entry.image_preview_data_url));
    writer.end_object();
}

} // namespace brindle
