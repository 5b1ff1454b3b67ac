/*
 * Builds the rows the cycle overlay shows from the locked state, up to three clips starting at the
 * session's current one and wrapping round, and turns them into the JSON the overlay event
 * carries. build_overlay_payload chooses the case: confirm sessions draw only from eligible clips,
 * other sessions draw from the whole history. Both serialisers share one writer routine.
 */
#include "lib/overlay/overlay_payload.hpp"

#include "lib/history/clip_json.hpp"
#include "lib/history/sessions.hpp"

#include <algorithm>

namespace brindle {

namespace {

// The ordinal is 1-based; callers pass an index below history.size(), which the modulo in both
// loops keeps.
OverlayItem make_item(const std::vector<StoredClip>& history, std::uint64_t index) {
    const ClipEntry& entry = history[index].entry;
    return OverlayItem{
        .id = entry.id,
        .kind = entry.kind,
        .preview = entry.preview,
        .ordinal = index + 1,
        .image_preview_data_url = entry.image_preview_data_url,
    };
}

std::optional<CycleOverlayPayload> confirm_payload(const StateRecord& state, const ProcessValues& values,
                                                   std::uint64_t sequence) {
    // Confirm mode shows only eligible clips, and the current clip must be one of them, or there
    // is nothing to show.
    const std::vector<std::uint64_t> eligible = eligible_clip_indices(state, values);
    if (eligible.empty() || !state.current_index) {
        return std::nullopt;
    }
    const auto found = std::find(eligible.begin(), eligible.end(), *state.current_index);
    if (found == eligible.end()) {
        return std::nullopt;
    }
    const std::size_t count = eligible.size();
    // Rows continue from the current clip's place in the eligible list: with eligible {0, 2, 5, 7}
    // and current 5, the rows are clips 5, 7 and 0.
    const std::size_t position = static_cast<std::size_t>(found - eligible.begin());
    CycleOverlayPayload payload{.sequence = sequence, .items = {}, .has_selection = true, .total = count};
    // Fewer eligible clips than rows give fewer rows, so no clip is shown twice.
    for (std::size_t k = 0; k < std::min(count, OVERLAY_MAX_ROWS); ++k) {
        payload.items.push_back(make_item(state.history, eligible[(position + k) % count]));
    }
    return payload;
}

} // namespace

std::optional<CycleOverlayPayload> collect_overlay_items(const std::vector<StoredClip>& history,
                                                         std::uint64_t start, std::uint64_t sequence,
                                                         OverlaySelection selection) {
    const std::uint64_t count = history.size();
    // This check also covers an empty history.
    if (start >= count) {
        return std::nullopt;
    }
    CycleOverlayPayload payload{
        .sequence = sequence,
        .items = {},
        .has_selection = selection == OverlaySelection::FirstRow,
        .total = count,
    };
    // With 5 clips and start 4, the rows are indices 4, 0 and 1, with ordinals 5, 1 and 2; with 2
    // clips there are 2 rows.
    for (std::uint64_t k = 0; k < std::min<std::uint64_t>(count, OVERLAY_MAX_ROWS); ++k) {
        payload.items.push_back(make_item(history, (start + k) % count));
    }
    return payload;
}

std::optional<CycleOverlayPayload>
build_overlay_payload(const StateRecord& state, const ProcessValues& values, std::uint64_t sequence) {
    // Confirm mode is tested before the general active-session case.
    if (state.session_active && state.session_mode == SessionMode::Confirm) {
        return confirm_payload(state, values, sequence);
    }
    if (state.session_active) {
        if (state.current_index) {
            return collect_overlay_items(state.history, *state.current_index, sequence,
                                         OverlaySelection::FirstRow);
        }
        if (state.history.empty()) {
            return std::nullopt;
        }
        // The session's current clip was removed: show where the next step continues, marking no row.
        const std::uint64_t last = state.history.size() - 1;
        // A resume index past the end is clamped: with 4 clips and resume 9, rows start at index
        // 3; with no resume index they start at 0.
        const std::uint64_t start = state.resume_index ? std::min(*state.resume_index, last) : 0;
        return collect_overlay_items(state.history, start, sequence, OverlaySelection::None);
    }
    // With no session running, the current clip, if any, is shown as selected.
    if (!state.current_index) {
        return std::nullopt;
    }
    return collect_overlay_items(state.history, *state.current_index, sequence, OverlaySelection::FirstRow);
}

namespace {

void write_overlay_payload(JsonWriter& w, const CycleOverlayPayload& payload) {
    w.begin_object();
    w.key("sequence");
    w.unsigned_integer(payload.sequence);
    w.key("items");
    w.begin_array();
    for (const OverlayItem& item : payload.items) {
        w.begin_object();
        w.key("id");
        w.string(item.id);
        write_kind_field(w, item.kind);
        w.key("preview");
        w.string(item.preview);
        w.key("ordinal");
        w.unsigned_integer(item.ordinal);
        w.key("imagePreviewDataUrl");
        // An item without an image data URL passes nullptr in place of a URL.
        w.shared_string(item.image_preview_data_url ? *item.image_preview_data_url : nullptr);
        w.end_object();
    }
    w.end_array();
    w.key("hasSelection");
    w.boolean(payload.has_selection);
    w.key("total");
    w.unsigned_integer(payload.total);
    w.end_object();
}

} // namespace

std::string serialize_overlay_payload(const CycleOverlayPayload& payload) {
    std::string out;
    // This is only a capacity hint: 3 items reserve 608 bytes, and the string grows past that if
    // it needs to.
    out.reserve(128 + payload.items.size() * 160);
    JsonWriter w(out);
    write_overlay_payload(w, payload);
    return out;
}

std::string serialize_overlay_payload(const CycleOverlayPayload& payload, std::vector<JsonCut>& cuts) {
    std::string out;
    out.reserve(128 + payload.items.size() * 160);
    // Cuts left from an earlier call are dropped, so `cuts` describes only this output.
    cuts.clear();
    JsonWriter w(out, cuts);
    write_overlay_payload(w, payload);
    return out;
}

} // namespace brindle
