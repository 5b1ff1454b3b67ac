#pragma once
// The JSON form of what the page sees of a clip: the entries of the snapshot's history and the "kind"
// member that the overlay's rows share with them.

#include "lib/base/clip.hpp"
#include "lib/text/json_writer.hpp"

namespace brindle {

// Writes the "kind" member of an entry or overlay item (with its leading comma when not first).
void write_kind_field(JsonWriter& writer, ClipKind kind);

// Writes one ClipEntry as a compact JSON object with all eight members, absent values as null.
void write_clip_entry(JsonWriter& writer, const ClipEntry& entry);

} // namespace brindle
