#pragma once
// What the cycle overlay is told to show: the clip the running session has chosen and the ones after it,
// taken from the locked state. A payload owns its texts (image data URLs share the history's immutable
// buffers), so it stays valid after the state lock is released and travels by value to the main thread.
//
// Calling order at every caller: with the state lock held, advance OVERLAY_GENERATION by one and take the
// new value as the sequence, build the payload, release the lock, and only then show it.

#include "lib/base/clip.hpp"
#include "lib/base/process_values.hpp"
#include "lib/base/state.hpp"
#include "lib/text/json_writer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

inline constexpr std::string_view CYCLE_OVERLAY_EVENT = "brindle://cycle-overlay";
inline constexpr std::size_t OVERLAY_MAX_ROWS = 3;

struct OverlayItem {
    std::string id;
    ClipKind kind = ClipKind::Text;
    std::string preview;
    std::uint64_t ordinal = 0; // history index + 1
    std::optional<SharedText> image_preview_data_url{};
};

struct CycleOverlayPayload {
    std::uint64_t sequence = 0;
    std::vector<OverlayItem> items{}; // 1 to 3 rows, first row first
    bool has_selection = false;
    std::uint64_t total = 0;
};

// Whether the first row is the clip the session has selected or pasted, or only where the next step starts.
enum class OverlaySelection : std::uint8_t { None, FirstRow };

// Rows are the history entries from `start` on, wrapping round to the newest; nothing when `start` lies
// at or beyond the end of the history.
std::optional<CycleOverlayPayload> collect_overlay_items(const std::vector<StoredClip>& history,
                                                         std::uint64_t start, std::uint64_t sequence,
                                                         OverlaySelection selection);

// The rows for the session in `state` (read only; the caller holds the state lock), or nothing when there
// is nothing to show.
std::optional<CycleOverlayPayload> build_overlay_payload(const StateRecord& state,
                                                         const ProcessValues& values, std::uint64_t sequence);

// The compact JSON form that the event "brindle://cycle-overlay" carries.
std::string serialize_overlay_payload(const CycleOverlayPayload& payload);

// The same with the items' long data URLs left out and listed in `cuts`, for `emit_in_pieces`.
std::string serialize_overlay_payload(const CycleOverlayPayload& payload, std::vector<JsonCut>& cuts);

} // namespace brindle
